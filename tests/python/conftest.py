import os

import pytest

import pyzarnex_data
import shown_text


@pytest.fixture(scope="session")
def data_dir():
    """The installed data directory, with its trailing "/"."""
    return os.path.dirname(os.path.abspath(pyzarnex_data.__file__)) + "/"


@pytest.fixture
def zarnex(data_dir):
    import pyzarnex
    pyzarnex.set_current_execute_path(data_dir)
    return pyzarnex


@pytest.fixture
def assert_never_shown(capfd):
    """check(secrets, folders=(), errors=(), inputs=(), console=None): the
    shared search of shown_text.py over the console (captured here unless
    given), the files under the folders and the errors' texts. Returns what
    was searched, by name."""
    def check(secrets, folders=(), errors=(), inputs=(), console=None):
        if console is None:
            out, err = capfd.readouterr()
            console = out + err
        return shown_text.assert_never_shown(secrets, console, folders, errors, inputs)
    return check
