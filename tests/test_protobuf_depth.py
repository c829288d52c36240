"""What to_protobuf writes, from_protobuf reads back, on any stack: chains of
every node kind at the writer's largest depth."""

import os

import pytest

import forvela as fv
from protobuf_models import deep_chains, deepest_written_of
from stacks import SIDE_STACK, on_big_stack, on_stack

CHAINS = deep_chains()
SMALL = 256 * 1024
# The smallest stack a thread can have: all of it below the margin that
# every walk keeps free, so the reader is short of stack from its first level.
# Under the sanitizers the frames before that level overflow it.
TINY = 32 * 1024
SANITIZED = bool(os.environ.get("FORVELA_SANITIZED"))


def read_where_the_stack_runs_short(read):
    """`read()`, which may run the model's checks out of the caller's stack:
    the object, or, without the side stack, None where it raised
    RecursionError."""
    try:
        return read()
    except RecursionError:
        if SIDE_STACK:
            raise
        return None


@pytest.mark.parametrize("name", CHAINS)
def test_deepest_written_reads_back_on_a_big_stack(name):
    # The writer stops at the depth the model's walks can take, measured as
    # the reader measures it: what it writes reads back, compares with what
    # was written (a walk of both trees), and writes again the same.
    make = CHAINS[name]

    def check():
        _, obj, data, longer = deepest_written_of(make, 6000)
        back = fv.from_protobuf(data)
        assert fv.is_same(back, obj)
        assert len(fv.to_protobuf(back)) == len(data)
        with pytest.raises(RecursionError):
            fv.to_protobuf(longer)

    on_big_stack(check)


@pytest.mark.parametrize("name", CHAINS)
def test_deepest_written_on_a_small_stack_reads_back_there(name):
    # On a small stack the writer stops where the stack runs out (one link
    # more raised RecursionError); the reader, the model's checks and is_same
    # take what it wrote on the same thread. The objects are made on a big
    # stack, since their constructors' checks may need more.
    make = CHAINS[name]

    def check():
        n, obj, data, _ = deepest_written_of(make, 1000, build=on_big_stack)
        back = read_where_the_stack_runs_short(lambda: fv.from_protobuf(data))
        assert back is None or fv.is_same(back, obj)
        return n

    assert on_stack(SMALL, check) > 10


@pytest.mark.parametrize(
    "name, links",
    [
        ("sums whose conditions hold the sum before", 1500),
        ("forall over T1[e]", 1500),
        ("penalty forall over (0, T1[e, e])", 1000),
        ("in a problem", 1500),
        ("and", 5000),
    ],
)
def test_deep_tables_written_on_a_big_stack_read_on_a_small_one(name, links):
    # Far deeper than the small stack holds: the model's checks run where
    # there is room, and the caller gets the object.
    obj = on_big_stack(lambda: CHAINS[name](links))
    data = on_big_stack(lambda: fv.to_protobuf(obj))
    back = read_where_the_stack_runs_short(lambda: on_stack(SMALL, lambda: fv.from_protobuf(data)))
    assert back is None or on_big_stack(lambda: fv.is_same(back, obj))


@pytest.mark.skipif(SANITIZED, reason="a sanitized call needs more than the smallest stack")
def test_a_reader_out_of_stack_from_its_start_reads_valid_bytes():
    # Bytes are never called corrupt for want of stack: with none to spare,
    # the writer raises RecursionError, and the reader reads.
    N, x = fv.Placeholder("N"), fv.BinaryVar("x")
    c = fv.Constraint("c", fv.abs(N) + x <= 1, forall=[])
    data = fv.to_protobuf(c)
    with pytest.raises(RecursionError):
        on_stack(TINY, lambda: fv.to_protobuf(c))
    back = read_where_the_stack_runs_short(lambda: on_stack(TINY, lambda: fv.from_protobuf(data)))
    assert back is None or fv.is_same(back, c)


def test_bytes_deeper_than_the_writer_writes_are_refused_on_any_stack(pb2):
    # A table deeper than the writer's measure is malformed, whatever the
    # stack: ProtobufDeserializationError, not RecursionError (which a build
    # without the side stack raises where the model's checks of the levels
    # below run out of the caller's stack first).
    e = pb2.Expr(root_id=6000)
    e.expr_nodes.append(pb2.ExprNode(placeholder=pb2.Placeholder(name="p")))
    for k in range(6000):
        e.expr_nodes.append(pb2.ExprNode(unary_op=pb2.UnaryOp(kind=1, operand_id=k)))
    data = pb2.Header(version=1, expr=e).SerializeToString()
    for stack in (SMALL,) if SANITIZED else (SMALL, TINY):
        refused = fv.ProtobufDeserializationError if SIDE_STACK else (fv.ProtobufDeserializationError, RecursionError)
        with pytest.raises(refused) as info:
            on_stack(stack, lambda: fv.from_protobuf(data))
        assert info.type is RecursionError or "nested too deeply" in str(info.value)



def nested(leaf, step):
    def make(n):
        e = leaf()
        for _ in range(n):
            e = step(e)
        return e
    return make


_N = fv.Placeholder("N")
_i = fv.Element("i", belong_to=_N)


@pytest.mark.parametrize(
    "leaf, step",
    [
        (lambda: _i, fv.abs),
        (lambda: fv.Placeholder("w", ndim=1)[_i], fv.abs),
        (lambda: fv.BinaryVar("x", shape=[_N])[_i], lambda e: e ** 2),
        (lambda: fv.BinaryVar("b"), lambda e: e ** 2),
    ],
    ids=["element", "subscript of a placeholder", "subscript of a decision variable", "decision variable"],
)
def test_one_level_past_the_deepest_written_over_a_held_value_is_refused(pb2, leaf, step):
    # An element, a subscript or a decision variable read as an expression
    # counts one level deeper than read as itself, in the reader as in the
    # writer: the deepest nesting written over one reads back, and the same
    # table with one more level on top, made by hand, is refused.
    def check():
        n, obj, data, _ = deepest_written_of(nested(leaf, step), 6000)
        assert fv.is_same(fv.from_protobuf(data), obj)
        header = pb2.Header()
        header.ParseFromString(data)
        nodes, root = header.expr.expr_nodes, header.expr.root_id
        top = pb2.ExprNode()
        top.CopyFrom(nodes[root])
        if top.WhichOneof("kind") == "unary_op":
            top.unary_op.operand_id = root
        else:
            top.binary_op.left_id = root
        nodes.append(top)
        header.expr.root_id = len(nodes) - 1
        with pytest.raises(fv.ProtobufDeserializationError) as info:
            fv.from_protobuf(header.SerializeToString())
        return n, str(info.value)

    n, message = on_big_stack(check)
    assert n > 5000
    assert message == "failed to decode the input buffer because its expression nodes are nested too deeply."
