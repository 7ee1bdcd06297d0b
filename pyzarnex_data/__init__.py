"""Data files of pyzarnex: basis sets (basis/) and Lebedev grids (lebedev_data/).

Point the module at them with
    pyzarnex.set_current_execute_path(os.path.dirname(pyzarnex_data.__file__) + "/")
"""
