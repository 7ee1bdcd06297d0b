import os

import pytest

import pyzarnex_data


@pytest.fixture(scope="session")
def data_dir():
    """The installed data directory, with its trailing "/"."""
    return os.path.dirname(os.path.abspath(pyzarnex_data.__file__)) + "/"


@pytest.fixture
def zarnex(data_dir):
    import pyzarnex
    pyzarnex.set_current_execute_path(data_dir)
    return pyzarnex
