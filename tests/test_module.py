import os
import subprocess
import sys

import pytest

import forvela as fv
from stacks import run_reporting

FUNCTIONS = [
    "to_protobuf", "from_protobuf", "is_linear", "is_quadratic", "is_higher_order",
    "is_dynamic_degree", "is_same", "extract_nodes", "extract_variables", "replace",
    "abs", "ceil", "floor", "log2", "log10", "ln", "min", "max", "sum", "prod",
]
CLASSES = [
    "DataType", "NumberLit", "Placeholder", "Range", "Element", "Subscript", "ArrayLength",
    "BinaryVar", "IntegerVar", "ContinuousVar", "SemiIntegerVar", "SemiContinuousVar",
    "AbsOp", "CeilOp", "FloorOp", "Log2Op", "Log10Op", "LnOp",
    "AddOp", "MulOp", "ModOp", "MinOp", "MaxOp", "PowOp", "SumOp", "ProdOp",
    "AndOp", "OrOp", "XorOp",
    "EqualOp", "NotEqualOp", "LessThanOp", "LessThanEqualOp", "GreaterThanOp",
    "GreaterThanEqualOp",
    "Problem", "ProblemSense", "Constraint", "ConstraintSense", "CustomPenaltyTerm",
    "Evaluation", "Record", "SolvingTime", "SystemTime", "MeasuringTime", "SampleSet",
]
EXCEPTIONS = ["ModelingError", "ProtobufSerializationError", "ProtobufDeserializationError"]


def test_version():
    assert fv.__version__ == "1.0.0-rc2"


def test_all_follows_the_fixed_order():
    expected = ["__version__", *EXCEPTIONS, *FUNCTIONS, *CLASSES]
    present = [name for name in expected if hasattr(fv, name)]
    assert fv.__all__ == present
    assert fv.__all__[:4] == ["__version__", *EXCEPTIONS]
    for name in fv.__all__:
        assert hasattr(fv, name)


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_exception_types(name):
    exc = getattr(fv, name)
    assert issubclass(exc, Exception)
    assert exc.__bases__ == (Exception,)
    assert exc.__module__ == "forvela"
    assert exc.__name__ == name
    assert exc.__doc__ is None


@pytest.mark.parametrize("name", [n for n in CLASSES if hasattr(fv, n)])
def test_classes_belong_to_the_module(name):
    cls = getattr(fv, name)
    assert cls.__module__ == "forvela"
    assert cls.__name__ == name
    assert cls.__qualname__ == name


@pytest.mark.parametrize("name", CLASSES)
def test_classes_are_immutable(name):
    cls = getattr(fv, name)
    with pytest.raises(TypeError, match="immutable"):
        cls.__add__ = lambda self, other: 0
    with pytest.raises(TypeError, match="immutable"):
        cls.extra = 1


def test_import_is_clean_under_warnings_as_errors():
    subprocess.run([sys.executable, "-W", "error", "-c", "import forvela"], check=True)


def test_second_initialisation_raises_import_error():
    rc, out, reported = run_reporting("""
        import sys, forvela
        del sys.modules['forvela']
        try:
            import forvela
        except ImportError:
            report('refused')
    """)
    assert (rc, reported) == (0, ["refused"]), out


def test_constructor_docstring_and_signature():
    assert fv.NumberLit.__text_signature__ == "(value)"
    assert fv.NumberLit.__doc__.startswith("A class for creating a number literal")
    assert fv.DataType.__doc__ is None


@pytest.mark.parametrize("name", ["DataType", "AddOp", "MulOp", "PowOp", "EqualOp", "AndOp"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError, match="^No constructor defined$"):
        getattr(fv, name)()


def _has_module(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


# The kinds of sub-interpreter: one of the C API's `Py_NewInterpreter`, and
# those of the interpreters module with the legacy configuration (the main
# interpreter's allocator and lock) and the isolated one (its own).
SUB_INTERPRETER_KINDS = {
    "capi": _has_module("_testcapi"),
    "legacy": _has_module("_interpreters") or _has_module("_xxsubinterpreters"),
    "isolated": _has_module("_interpreters") or _has_module("_xxsubinterpreters"),
}

# Both interpreters of the child load the built module from its folder, with
# `-S` so that no import hook (an editable install's rebuild, which starts a
# process) stands in front of it. A sub-interpreter reports its refusal and
# whether a module was left in its `sys.modules` all the same.
SUBINTERPRETER_CHILD = """
import os, sys
sys.path.insert(0, {folder!r})

SUB = '''
import os, sys
sys.path.insert(0, {folder!r})
try:
    import forvela
    r = "imported"
except ImportError as e:
    r = "refused: " + str(e)
os.write(1, ("sub " + r + " | held " + str("forvela" in sys.modules) + "\\\\n").encode())
'''

def import_in_main():
    try:
        import forvela
        return "imported " + forvela.__version__ + " " + str(forvela.NumberLit(2))
    except ImportError as e:
        return "refused: " + str(e)

def import_in_sub(kind):
    if kind == "capi":
        import _testcapi
        _testcapi.run_in_subinterp(SUB)
        return
    try:
        import _interpreters as interpreters
        sub = interpreters.create(kind)
    except ImportError:
        import _xxsubinterpreters as interpreters
        sub = interpreters.create(isolated=kind == "isolated")
    interpreters.run_string(sub, SUB)
    interpreters.destroy(sub)

for step in {order!r}:
    if step == "main":
        os.write(1, ("main " + import_in_main() + "\\n").encode())
    else:
        import_in_sub({kind!r})
"""

OURS = "forvela can only be imported in the main interpreter, not in a sub-interpreter"
PYTHONS = "module forvela does not support loading in subinterpreters"


@pytest.mark.parametrize("kind", SUB_INTERPRETER_KINDS)
# A sub-interpreter's import before the main one's (twice: the second finds
# what the first left), and after it.
@pytest.mark.parametrize("order", [("sub", "sub", "main", "sub"), ("main", "sub")])
def test_sub_interpreter_import_is_refused_and_main_import_still_works(kind, order):
    if not SUB_INTERPRETER_KINDS[kind]:
        pytest.skip(f"no API for a sub-interpreter of kind {kind}")
    code = SUBINTERPRETER_CHILD.format(folder=os.path.dirname(fv.__file__), kind=kind, order=order)
    out = subprocess.run([sys.executable, "-S", "-c", code], capture_output=True, text=True)
    assert (out.returncode, out.stderr) == (0, "")
    lines = out.stdout.splitlines()
    assert [line.split(" ")[0] for line in lines] == list(order)
    # An isolated sub-interpreter of a newer Python may refuse a module of
    # one-phase initialisation itself; every other one meets the module's
    # own refusal. Either way it holds no module afterwards.
    refusals = [OURS, PYTHONS] if kind == "isolated" and sys.version_info >= (3, 12) else [OURS]
    for line in lines:
        if line.startswith("sub "):
            assert line in [f"sub refused: {r} | held False" for r in refusals]
        else:
            assert line == "main imported 1.0.0-rc2 2"
