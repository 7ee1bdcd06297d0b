"""Optimizers made by the factory, driven by a Python loss function, against
SciPy's minimize on the same function."""
import numpy as np
import pytest
from scipy.optimize import minimize

import pyzarnex as pz

@pytest.fixture(autouse=True)
def in_scratch_folder(tmp_path, monkeypatch):
    """Optimizers without a cache file name keep their checkpoints in the working directory."""
    monkeypatch.chdir(tmp_path)


NAMES = ["Nelder-Mead", "Powell", "COBYLA", "L-BFGS-B", "SLSQP", "Gradient-Descent"]
START = [1.0, 1.0]


def f(x):
    x0, x1 = x
    return (x0 - 0.4) ** 2 + 2.0 * (x1 + 0.5) ** 2 + 0.3 * x0 * x1 + 0.1 * x0 ** 4


def grad(x):
    x0, x1 = x
    return [2.0 * (x0 - 0.4) + 0.3 * x1 + 0.4 * x0 ** 3, 4.0 * (x1 + 0.5) + 0.3 * x0]


def make(name):
    try:
        return pz.OptimizerFactory.makeOptimizer(name)
    except RuntimeError as error:
        if "not available in this build" in str(error):
            pytest.skip(str(error))
        raise


class Recorder:
    """A loss function that fills the gradient it is given and records its calls."""

    def __init__(self):
        self.calls = []

    def __call__(self, para, gradient, iteration, evaluation):
        self.calls.append((list(para), len(gradient), iteration, evaluation))
        if gradient:
            gradient[:] = grad(para)
        return ("quadratic", f(para))


def configured(name, recorder, start=START):
    optimizer = make(name)
    optimizer.registerFunc(recorder, start)
    optimizer.setMaxIter(5000)
    optimizer.setMaxFCalls(10000)
    optimizer.setXatol(1e-8)
    optimizer.setFatol(1e-12)
    optimizer.setDisp(False)
    if name == "Gradient-Descent":
        optimizer.setOptionalPara({"learning_rate": "0.1"})
    return optimizer


@pytest.mark.parametrize("name", NAMES)
def test_python_loss_minimised_like_scipy(name):
    exact = minimize(f, START, jac=lambda x: np.array(grad(x)), method="BFGS", options={"gtol": 1e-12})
    recorder = Recorder()
    optimizer = configured(name, recorder)
    assert optimizer.getResult().message == "No exec."
    optimizer.exec()
    result = optimizer.getResult()
    assert isinstance(result, pz.QOptimizationResult)
    assert result.fun_val == pytest.approx(exact.fun, abs=1e-8)
    assert result.para == pytest.approx(list(exact.x), abs=1e-4)
    assert result.fcalls >= 1 and result.message
    # Evaluations are numbered one by one; the gradient list is empty unless the optimizer reads one.
    numbers = [c[3] for c in recorder.calls]
    assert numbers == list(range(numbers[0], numbers[0] + len(numbers)))
    assert all(isinstance(c[2], int) for c in recorder.calls)
    gradient_lengths = {c[1] for c in recorder.calls}
    if name in ("Nelder-Mead", "Powell", "COBYLA"):
        assert gradient_lengths == {0}
        reference = minimize(f, START, method=name,
                             options={"xatol": 1e-8, "fatol": 1e-12} if name == "Nelder-Mead" else {})
        assert result.para == pytest.approx(list(reference.x), abs=1e-4)
    else:
        assert 2 in gradient_lengths


def test_nelder_mead_follows_scipy_point_by_point():
    recorder = Recorder()
    optimizer = configured("Nelder-Mead", recorder)
    optimizer.setAdaptive(True)
    optimizer.exec()
    seen = []
    minimize(lambda x: seen.append(list(x)) or f(x), START, method="Nelder-Mead",
             options={"xatol": 1e-8, "fatol": 1e-12, "adaptive": True, "maxiter": 5000, "maxfev": 10000})
    ours = [c[0] for c in recorder.calls]
    assert len(ours) == len(seen)
    assert np.allclose(ours, seen, atol=1e-10)


def test_gradient_written_by_python_reaches_the_optimizer():
    recorder = Recorder()
    optimizer = configured("Gradient-Descent", recorder)
    optimizer.setMaxIter(3)
    optimizer.setMaxFCalls(3)
    optimizer.exec()
    steps = [c[0] for c in recorder.calls]
    # Each step moves by the learning rate times the gradient the loss function wrote.
    for before, after in zip(steps, steps[1:]):
        assert after == pytest.approx([b - 0.1 * g for b, g in zip(before, grad(before))], abs=1e-14)


def test_loss_function_that_resizes_the_gradient_is_refused():
    optimizer = make("Gradient-Descent")
    optimizer.setMaxIter(2)
    optimizer.setMaxFCalls(2)
    optimizer.registerFunc(lambda p, g, i, n: (g.append(0.0), ("k", 1.0))[1], START)
    with pytest.raises(ValueError, match="changed the length of the gradient list"):
        optimizer.exec()


def test_limits_of_zero_run_no_gradient_step():
    recorder = Recorder()
    optimizer = make("Gradient-Descent")
    optimizer.registerFunc(recorder, START)
    optimizer.exec()
    assert recorder.calls == []


def test_result_record():
    result = pz.QOptimizationResult("done", 1, 2, "key", 0.5, [1.0])
    assert (result.message, result.iters, result.fcalls, result.key, result.fun_val, result.para) == (
        "done", 1, 2, "key", 0.5, [1.0])
    result.para.append(3.0)
    assert result.para == [1.0]
    result.para = [2.0, 3.0]
    result.message, result.iters, result.fcalls, result.key, result.fun_val = "m", 4, 5, "k", 1.5
    assert (result.message, result.iters, result.fcalls, result.key, result.fun_val, result.para) == (
        "m", 4, 5, "k", 1.5, [2.0, 3.0])
    with pytest.raises(TypeError):
        pz.QOptimizationResult("done", -1, 2, "key", 0.5, [1.0])
    with pytest.raises(TypeError):
        pz.QOptimizationResult()


def test_factory_and_kinds(capfd):
    assert int(pz.GRADIENT) == 3 and pz.GRADIENT is pz.OptimizerType.GRADIENT
    assert type(pz.OptimizerFactory.makeOptimizer(pz.OptimizerType.NELDER_MEAD)) is pz.AbstractOptimizer
    assert type(pz.OptimizerFactory.makeOptimizer(pz.POWELL)) is pz.AbstractOptimizer
    with pytest.raises(TypeError):
        pz.OptimizerFactory().makeOptimizer("Nelder-Mead")
    with pytest.raises(TypeError):
        pz.AbstractOptimizer()
    known = "the optimizers are Nelder-Mead, Powell, COBYLA, L-BFGS-B, SLSQP, Gradient-Descent"
    for bad, named in (("nelder-mead", '"nelder-mead"'), ("BFGS", '"BFGS"'), (pz.OptimizerType(4), "type 4")):
        with pytest.raises(ValueError) as error:
            pz.OptimizerFactory.makeOptimizer(bad)
        assert str(error.value).startswith("unknown optimizer " + named) and str(error.value).endswith(known)
    assert capfd.readouterr().err == ""
    with pytest.raises(TypeError, match="Expected an enumeration of matching type!"):
        pz.NELDER_MEAD < 1


def test_cache_file_restores_the_run(tmp_path):
    cache = str(tmp_path / "nm_cache.dat")
    first = configured("Nelder-Mead", Recorder())
    first.setCacheFile(cache)
    first.setMaxIter(20)
    first.exec()
    assert (tmp_path / "nm_cache.dat").exists()
    resumed_calls = Recorder()
    resumed = configured("Nelder-Mead", resumed_calls)
    resumed.setCacheFile(cache)
    resumed.setRestoreFromCacheFile(True)
    resumed.exec()
    fresh_calls = Recorder()
    fresh = configured("Nelder-Mead", fresh_calls)
    fresh.exec()
    assert resumed.getResult().fun_val == pytest.approx(fresh.getResult().fun_val, abs=1e-10)
    assert len(resumed_calls.calls) < len(fresh_calls.calls)


LOSS_ERRORS = [
    (lambda p, g, i, n: 1.0, RuntimeError, "Unable to cast Python instance of type <class 'float'>"),
    (lambda p, g, i, n: (_ for _ in ()).throw(ValueError("from the loss")), ValueError, "from the loss"),
    (None, RuntimeError, "the optimizer has no loss function: give it one with registerFunc before exec"),
]


@pytest.mark.parametrize("loss,kind,message", LOSS_ERRORS)
def test_loss_function_failures_reach_the_caller(loss, kind, message):
    optimizer = make("Nelder-Mead")
    optimizer.registerFunc(loss, START)
    with pytest.raises(kind, match=message.replace("(", r"\(").replace(")", r"\)")):
        optimizer.exec()


@pytest.mark.parametrize("name", ["Nelder-Mead", "Powell", "COBYLA", "L-BFGS-B", "SLSQP"])
def test_exec_without_a_loss_function(name):
    with pytest.raises(RuntimeError, match="^the optimizer has no loss function: give it one with registerFunc"):
        make(name).exec()


def test_a_list_pair_is_a_valid_loss_result():
    optimizer = make("Powell")
    optimizer.registerFunc(lambda p, g, i, n: ["k", f(p)], START)
    optimizer.setMaxIter(50)
    optimizer.setMaxFCalls(2000)
    optimizer.exec()
    assert optimizer.getResult().key == "k"
    with pytest.raises(TypeError):
        optimizer.registerFunc(3, START)
    with pytest.raises(TypeError):
        optimizer.setMaxIter(-1)
