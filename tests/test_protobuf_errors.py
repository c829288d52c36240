"""Every failure of to_protobuf and from_protobuf, each with a hand-made
input: hostile bytes for the wire rules, messages built with the protobuf
runtime (`pb2`) for the decoding rules."""
import pytest

import forvela as fv
from protobuf_models import CHAINS, deepest_written, expr_table
from stacks import on_big_stack

DE = fv.ProtobufDeserializationError
WIRE = "failed to decode the input buffer because it did not contain a valid Protobuf message."
NO_MEMBER = "failed to decode the input buffer because it did not contain valid Protobuf message"
BINARY = "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message"
CYCLE = "failed to decode the input buffer because it contained a cycle of expression node ids."


def raises(exc, text, data):
    with pytest.raises(exc) as info:
        fv.from_protobuf(data)
    assert str(info.value) == text
    return info.value


# ---- arguments ----


@pytest.mark.parametrize("buf", [bytearray(b""), memoryview(b""), "", None])
def test_buf_must_be_bytes(buf):
    with pytest.raises(TypeError) as info:
        fv.from_protobuf(buf)
    assert str(info.value) == (
        f"argument 'buf': '{type(buf).__qualname__}' object cannot be converted to 'PyBytes'"
    )


def test_to_protobuf_refuses_other_objects():
    with pytest.raises(TypeError) as info:
        fv.to_protobuf(fv.Placeholder("a", ndim=1))
    text = str(info.value)
    assert text.startswith("argument 'obj': failed to extract enum SerializableObject (")
    for name in ("Problem", "Constraint", "CustomPenaltyTerm", "Expression", "ConditionalExpr"):
        assert f"\n- variant {name} ({name}): TypeError: " in text
    for bad in ([], "x", None, 1j):
        with pytest.raises(TypeError, match="SerializableObject"):
            fv.to_protobuf(bad)


def test_element_over_a_subscripted_decision_variable_cannot_be_written():
    N = fv.Placeholder("N")
    i = fv.Element("i", belong_to=(0, N))
    x = fv.BinaryVar("x", shape=[N, N])
    k = fv.Element("k", belong_to=x[i])
    for obj in (k, fv.sum(k, N), fv.Constraint("c", x[i, k] <= 1, forall=[i, k])):
        with pytest.raises(fv.ProtobufSerializationError, match="element k because its set is a subscripted decision variable"):
            fv.to_protobuf(obj)


def test_input_of_2_gib_is_refused_unread():
    with pytest.raises(DE, match="larger than the 2 GiB"):
        fv.from_protobuf(bytes(2**31))


# ---- wire format ----


@pytest.mark.parametrize(
    "hexdata",
    [
        "08" + "80" * 10 + "01",       # varint of 11 bytes
        "08" + "ff" * 9 + "02",        # 10 bytes past 64 bits
        "8080808010" + "00",           # key above 2**32 - 1
        "0000",                        # field 0
        "0e00", "0f00",                # wire types 6 and 7
        "1200",                        # version as length-delimited
        "1001" + "3000",               # expr body as a varint
        "1001" + "3a01",               # a length past the end
        "0a05616263",                  # a string past the end
        "0a02c328", "0a03eda080", "0a02c080", "0a04f4908080",  # bad UTF-8
        "a401",                        # end-group without a group
        "a301ac01",                    # end-group of another field
        "a301",                        # group never closed
        "a301" * 101 + "a401" * 101,   # groups nested past 100 levels
        "08",                          # value missing
        "1001" + "3205" + "1a03" + "3a01" + "80",  # packed-less node with a cut varint
        "1001" + "3208" + "1a06" + "3a04" + "0803" + "1201" + "80",  # cut packed varint
        "1001" + "3204" + "1a02" + "3a00" + "1a",   # a key with no value
    ],
)
def test_malformed_bytes(hexdata):
    raises(DE, WIRE, bytes.fromhex(hexdata))


def test_nesting_bound_is_100_levels():
    ok = bytes.fromhex("a301" * 100 + "a401" * 100)
    raises(DE, "failed to decode the input buffer because it did not contain a Problem message.",
           b"\x10\x01" + ok)


# ---- header, problem, constraint, penalty term ----


def test_versions_and_body():
    raises(DE, "the input schema has an unsupported version: 0. The minimum supported version is 1. "
               "Please update the forvela to generate the model.", b"")
    raises(DE, "the input schema has an unsupported version: 7. The maximum supported version is 1. "
               "Please update the forvela to receive the model", b"\x10\x07\x1a\x00")
    raises(DE, "the input schema has an unsupported version: 18446744073709551615. The maximum supported "
               "version is 1. Please update the forvela to receive the model",
           b"\x10" + b"\xff" * 9 + b"\x01")
    raises(DE, "failed to decode the input buffer because it did not contain a Problem message.", b"\x10\x01")


def header(pb2, **body):
    h = pb2.Header(version=1, **body)
    return h.SerializeToString()


def var_expr(pb2):
    e = pb2.Expr()
    e.expr_nodes.add().decision_var.CopyFrom(pb2.DecisionVar(type=1, name="x"))
    return e


def lit_expr(pb2, v=1):
    e = pb2.Expr()
    e.expr_nodes.add().number_lit.CopyFrom(pb2.NumberLit(type=2, value=v))
    return e


PREFIX = "failed to decode the input buffer because it did not contain a Protobuf message according to "


def test_problem_messages(pb2):
    raises(DE, PREFIX + "a problem sense.", header(pb2, problem=pb2.Problem(objective_function=var_expr(pb2))))
    raises(DE, PREFIX + "an objective function.", header(pb2, problem=pb2.Problem(sense=2)))
    p = pb2.Problem(sense=1, objective_function=lit_expr(pb2))
    p.constraints["c"].CopyFrom(pb2.Constraint(sense=4))
    raises(DE, PREFIX + "a constraint equality.", header(pb2, problem=p))
    p = pb2.Problem(sense=1, objective_function=lit_expr(pb2))
    p.custom_penalty_terms["t"].CopyFrom(pb2.CustomPenaltyTerm(term=lit_expr(pb2)))
    raises(DE, "the custom penalty term does not contain a decision variable", header(pb2, problem=p))
    # A condition is no objective.
    e = pb2.Expr(root_id=1)
    e.MergeFrom(var_expr(pb2))
    e.expr_nodes.add().binary_op.CopyFrom(pb2.BinaryOp(kind=3))
    raises(DE, BINARY, header(pb2, problem=pb2.Problem(sense=1, objective_function=e)))


def test_constraint_and_term_messages(pb2):
    x, one = var_expr(pb2), lit_expr(pb2)
    raises(DE, PREFIX + "a constraint equality.", header(pb2, constraint=pb2.Constraint(left=x, right=one)))
    raises(DE, PREFIX + "the left-hand side of a constraint.", header(pb2, constraint=pb2.Constraint(sense=1, right=one)))
    raises(DE, PREFIX + "the right-hand side of a constraint.", header(pb2, constraint=pb2.Constraint(sense=1, left=x)))
    raises(DE, PREFIX + "the term of a custom penalty term.", header(pb2, custom_penalty_term=pb2.CustomPenaltyTerm()))
    raises(DE, "expression does not contain a decision variable",
           header(pb2, constraint=pb2.Constraint(sense=1, left=one, right=one)))
    c = fv.from_protobuf(header(pb2, constraint=pb2.Constraint(sense=3, left=one, right=x)))
    assert str(c.expression) == "1 >= x" and c.forall == []


def test_forall_list_checks(pb2):
    f = pb2.ForallList()
    f.expr_nodes.add().placeholder.CopyFrom(pb2.Placeholder(name="n", ndim=1))
    f.expr_nodes.add().element.CopyFrom(pb2.Element(name="i", bound=pb2.Bound(type=1, bound_id=0)))
    f.indices.add(element_id=1)
    f.indices.add(element_id=1)
    c = pb2.Constraint(sense=1, left=var_expr(pb2), right=lit_expr(pb2), forall_list=f)
    f = c.forall_list
    raises(DE, "forall has duplicated indices", header(pb2, constraint=c))
    del f.indices[1]
    f.indices[0].element_id = 5
    raises(DE, "the Expression message does not contain the id of the index", header(pb2, constraint=c))
    f.indices[0].element_id = 0
    raises(DE, "failed to decode the input buffer because it did not contain valid Index Protobuf message",
           header(pb2, constraint=c))
    f.indices[0].element_id = 1
    f.indices[0].condition_id = 2**64 - 1
    raises(DE, "the Expression message did not contain the id of the condition", header(pb2, constraint=c))


# ---- nodes ----


def node(pb2, **member):
    return pb2.ExprNode(**{k: getattr(pb2, "".join(p.title() for p in k.split("_")))(**v) for k, v in member.items()})


P = {"placeholder": {"name": "p"}}
P1 = {"placeholder": {"name": "q", "ndim": 1}}
X = {"decision_var": {"type": 1, "name": "x"}}
EMPTY = {}
BAD = 2**63


def term(pb2, nodes, root):
    e = pb2.Expr(root_id=root)
    for n in nodes:
        e.expr_nodes.append(node(pb2, **n))
    return header(pb2, custom_penalty_term=pb2.CustomPenaltyTerm(name="t", term=e))


def expr_body(pb2, nodes, root):
    e = pb2.Expr(root_id=root)
    for n in nodes:
        e.expr_nodes.append(node(pb2, **n))
    return header(pb2, expr=e)


NODE_ERRORS = [
    # (nodes, root, exception, text)
    ([P], 3, DE, "failed to decode the input buffer because it contained the invalid ID of an expression node."),
    ([EMPTY], 0, DE, NO_MEMBER),
    ([{"number_lit": {"type": 3}}], 0, DE, "failed to decode the input buffer because it did not contain a "
                                           "Protobuf message according to the data type of a number literal."),
    ([P1], 0, DE, "the dimensionality of the Placeholder { name: q } must be zero, but is actually 1"),
    ([{"unary_op": {"kind": 9, "operand_id": BAD}}], 0, DE, "the Expression does not contain the id of the operand"),
    ([P, {"unary_op": {"kind": 9}}], 1, DE, "failed to decode the input buffer because it did not contain valid "
                                            "UnaryOp Protobuf message"),
    ([X, {"unary_op": {"kind": 1}}], 1, DE, "the operand of the unary op contains a decision variable"),
    ([{"binary_op": {"kind": 9, "left_id": BAD}}], 0, DE, BINARY),
    ([{"binary_op": {"kind": 3}}], 0, DE, BINARY),
    ([{"binary_op": {"kind": 1, "left_id": BAD}}], 0, DE, "the Expression message does not contain the id of the "
                                                          "left hand side"),
    ([P, {"binary_op": {"kind": 2, "right_id": 2**64 - 1}}], 1, DE, "the Expression message does not contain the id "
                                                                     "of the right hand side"),
    ([{"commutative_op": {"kind": 5, "term_ids": [1]}}], 0, DE, "the Expression message contained an invalid operand id"),
    ([P, {"commutative_op": {"kind": 5, "term_ids": [0]}}], 1, DE, "failed to decode the input buffer because it did "
                                                                   "not contain valid CommutativeOp Protobuf message"),
    ([{"reduction_op": {"kind": 1}}], 0, DE, "the Expression message does not contain the id of the index"),
    ([P, {"reduction_op": {"kind": 1, "index": {}}}], 1, DE, "failed to decode the input buffer because it did not "
                                                             "contain valid Index Protobuf message"),
    ([P1, {"element": {"name": "i", "bound": {"bound_id": 0}}},
      {"reduction_op": {"kind": 1, "index": {"element_id": 1}, "operand_id": 9}}], 2, DE,
     "the Expression message does not contain the id of the operand"),
    ([P1, {"element": {"name": "i", "bound": {"bound_id": 0}}},
      {"reduction_op": {"kind": 3, "index": {"element_id": 1}, "operand_id": 1}}], 2, DE,
     "failed to decode the input buffer because it did not contain valid ReductionOp Protobuf message"),
    ([{"array_length": {"array_id": 1}}], 0, DE, "the Expression message does not contain the id of the array"),
    ([{"array_length": {}}], 0, DE, "invalid message"),
    ([EMPTY, {"array_length": {}}], 1, DE, NO_MEMBER),
    ([P1, {"array_length": {"axis": 1}}], 1, DE, "axis 1 is out of bounds for the axis of the array q"),
    ([{"element": {"name": "i"}}], 0, DE, NO_MEMBER),
    ([{"element": {"name": "i", "range": {"start_id": 5}}}], 0, DE, "the Expression message does not contain the id "
                                                                   "of the start of the range"),
    ([P, {"element": {"name": "i", "range": {"end_id": 5}}}], 1, DE, "the Expression message does not contain the id "
                                                                     "of the end of the range"),
    ([{"number_lit": {"type": 2, "value": 3}}, {"element": {"name": "i", "range": {}}}], 1, DE,
     "`Range.start` (= 3) is equal to `Range.end` (= 3)"),
    ([X, {"element": {"name": "i", "range": {"start_id": 0, "end_id": 0}}}], 1, DE,
     "the lower bound contains a decision variable"),
    ([{"unary_op": {}}, {"element": {"name": "i", "bound": {"bound_id": 0}}}], 1, DE, "invalid message"),
    ([EMPTY, {"element": {"name": "i", "bound": {"bound_id": 0}}}], 1, DE, NO_MEMBER),
    ([{"element": {"name": "i", "bound": {"bound_id": 7}}}], 0, DE,
     "the Expression message does not contain the id of the set of the element"),
    ([{"decision_var": {"type": 1, "shape_ids": [3]}}], 0, DE, "Decision var messsage had an invalid shape element id"),
    ([{"decision_var": {"type": 9}}], 0, DE, "the DecisionVar message does not contain the lower bound"),
    ([P, {"decision_var": {"type": 2, "lower_bound": {"type": 1}}}], 1, DE,
     "the DecisionVar message does not contain the upper bound"),
    ([P, {"decision_var": {"type": 9, "lower_bound": {"type": 1}, "upper_bound": {"type": 1}}}], 1, DE,
     "failed to decode the input buffer because it did not contain valid DecisionVar Protobuf message"),
    ([P, {"decision_var": {"type": 2, "lower_bound": {"type": 4}, "upper_bound": {"type": 1}}}], 1, DE,
     "failed to decode the input buffer because it did not contain a Protobuf message according to the type of "
     "a decision variable bound."),
    ([P, {"decision_var": {"type": 2, "lower_bound": {"type": 1, "bound_id": 9}}}], 1, DE,
     "the DecisionVarBound message does not contain the id of the bound"),
    ([P, {"decision_var": {"type": 2, "lower_bound": {"type": 2}}}], 1, DE, "the placeholder is a scalar"),
    ([X, {"decision_var": {"type": 2, "lower_bound": {"type": 2}}}], 1, DE,
     "invalid message: the bound is not a placeholder"),
    ([P, {"decision_var": {"type": 2, "lower_bound": {"type": 3}}}], 1, DE,
     "invalid message: the bound is not a subscripted placeholder"),
    ([{"subscript": {"variable_id": 4}}], 0, DE, "Subscript message did not have a valid var id"),
    ([{"unary_op": {}}, {"subscript": {}}], 1, DE, "invalid message"),
    ([EMPTY, {"subscript": {}}], 1, DE, NO_MEMBER),
    ([P, {"subscript": {}}], 1, DE, "the scalar `Placeholder { name: p }` is not subscriptable"),
    ([P1, {"subscript": {"subscript_ids": [7]}}], 1, DE, "Subscript messsage had an invalid subscript id"),
    ([P1, {"subscript": {}}], 1, DE, "the number of subscripts is zero"),
    ([P1, X, {"subscript": {"subscript_ids": [1]}}], 2, DE, "a subscript contains a decision variable"),
]


@pytest.mark.parametrize("nodes, root, exc, text", NODE_ERRORS)
def test_node_errors(pb2, nodes, root, exc, text):
    raises(exc, text, term(pb2, nodes, root))


CMP = {"binary_op": {"kind": 3, "left_id": 0, "right_id": 0}}
TOO_DEEP = "failed to decode the input buffer because its expression nodes are nested too deeply."


EXPR_BODY_ERRORS = [
        ([], 0, DE, "failed to decode the input buffer because it contained the invalid ID of an expression node."),
        # Any other root: the error of reading it as an expression.
        ([{"number_lit": {}}], 0, DE, PREFIX + "the data type of a number literal."),
        ([P1], 0, DE, "the dimensionality of the Placeholder { name: q } must be zero, but is actually 1"),
        ([EMPTY], 0, DE, NO_MEMBER),
        ([P, {"binary_op": {"kind": 9}}], 1, DE, BINARY),
        ([P, CMP, {"commutative_op": {"kind": 1, "term_ids": [1, 1]}}], 2, DE, BINARY),
        ([{"placeholder": {"name": "a", "ndim": 2}}, P, {"subscript": {"variable_id": 0, "subscript_ids": [1]}}], 2,
         DE, "the dimensionality of the subscripted variable `a[p]` must be zero, but actually 1"),
        ([P] + [{"unary_op": {"kind": 1, "operand_id": k}} for k in range(7000)], 7000, DE, TOO_DEEP),
        ([{"unary_op": {"kind": 1, "operand_id": 0}}], 0, DE, CYCLE),
        # A comparison or logical root: the error of reading it as a condition.
        ([P, {"binary_op": {"kind": 8, "left_id": 0, "right_id": 5}}], 1, DE,
         "the Expression message does not contain the id of the right hand side"),
        ([P, {"binary_op": {"kind": 1}}, {"commutative_op": {"kind": 6, "term_ids": [1]}}], 2, DE,
         "failed to decode the input buffer because it contained an invalid op in a conditional expr "
         "(BinaryOp that is not a logical operator"),
        ([P, {"commutative_op": {"kind": 1, "term_ids": [0, 0]}}, {"commutative_op": {"kind": 5, "term_ids": [1]}}], 2,
         DE, "failed to decode the input buffer because it contained an invalid op in a conditional expr "
             "(Commutative Op that is not a logical operator"),
        ([P, {"number_lit": {"type": 2, "value": 1}}, CMP, {"commutative_op": {"kind": 7, "term_ids": [2, 1]}}], 3, DE,
         BINARY),
]


@pytest.mark.parametrize("nodes, root, exc, text", EXPR_BODY_ERRORS)
def test_expr_body_errors(pb2, nodes, root, exc, text):
    raises(exc, text, expr_body(pb2, nodes, root))


def test_fields_the_reader_does_not_read(pb2):
    # Binary bounds are not read.
    binary = {"decision_var": {"type": 1, "name": "b", "lower_bound": {"type": 2, "bound_id": 9}}}
    back = fv.from_protobuf(expr_body(pb2, [binary], 0))
    assert repr(back) == repr(fv.BinaryVar("b"))
    # An element whose bound names a placeholder although its type says element.
    back = fv.from_protobuf(expr_body(pb2, [P1, {"element": {"name": "i", "ndim": 7, "bound": {"type": 2}}}], 1))
    assert repr(back) == repr(fv.Element("i", belong_to=fv.Placeholder("q", ndim=1)))


@pytest.mark.parametrize("kind, cls", [(5, fv.AndOp), (6, fv.OrOp), (7, fv.XorOp)])
def test_logical_nodes_take_two_terms_or_more(pb2, kind, cls):
    cmp = {"binary_op": {"kind": 6}}
    for terms in ([1, 1], [1, 1, 1]):
        back = fv.from_protobuf(expr_body(pb2, [P, cmp, {"commutative_op": {"kind": kind, "term_ids": terms}}], 2))
        assert type(back) is cls and len(back.terms) == len(terms)
    assert type(fv.from_protobuf(expr_body(pb2, [P, cmp], 1))) is fv.LessThanEqualOp


# ---- hostile node tables ----


def chain(pb2, n, step):
    nodes = [P] + [step(k) for k in range(n)]
    return term(pb2, nodes, n)


@pytest.mark.parametrize(
    "nodes",
    [
        [{"unary_op": {"kind": 1, "operand_id": 0}}],
        [{"binary_op": {"kind": 1, "left_id": 1, "right_id": 1}}, {"commutative_op": {"kind": 1, "term_ids": [0]}}],
        [{"element": {"name": "i", "bound": {"bound_id": 0}}}],
        [{"subscript": {"variable_id": 0}}],
        [{"decision_var": {"type": 2, "lower_bound": {"type": 1, "bound_id": 0}}}],
    ],
)
def test_cycles_are_refused(pb2, nodes):
    raises(DE, CYCLE, term(pb2, nodes, 0))


INVALID_COMMUTATIVE = "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message"
A2 = {"placeholder": {"name": "a", "ndim": 2}}
THREE = {"number_lit": {"type": 2, "value": 3}}
MINUS_ONE = {"number_lit": {"type": 2, "value": 2**64 - 1}}


def few_terms_tables():
    """Sums and products of fewer than two terms, which no builder makes, as
    the whole expression, as a term, as the index of a subscript and in a
    condition."""
    for kind in (1, 2):
        for terms in ([], [1], [2], [3]):
            op = {"commutative_op": {"kind": kind, "term_ids": terms}}
            base = [X, P, THREE, MINUS_ONE]
            tables = {
                "alone": (base + [op], 4),
                "in a sum": (base + [op, {"commutative_op": {"kind": 1, "term_ids": [0, 4]}}], 5),
                "as an index": (base + [op, A2, {"subscript": {"variable_id": 5, "subscript_ids": [4, 4]}},
                                        {"commutative_op": {"kind": 2, "term_ids": [6, 0]}}], 7),
                "in a condition": (base + [
                    op, P1, {"element": {"name": "i", "bound": {"bound_id": 5}}},
                    {"binary_op": {"kind": 5, "left_id": 6, "right_id": 4}},
                    {"reduction_op": {"kind": 1, "index": {"element_id": 6, "condition_id": 7}, "operand_id": 0}}], 8),
            }
            for where, (nodes, root) in tables.items():
                yield pytest.param(nodes, root, id=f"kind {kind} of {terms} {where}")


@pytest.mark.parametrize("body", ["expr", "term"])
@pytest.mark.parametrize("nodes, root", list(few_terms_tables()))
def test_sums_and_products_of_fewer_than_two_terms_are_refused(pb2, body, nodes, root):
    raises(DE, INVALID_COMMUTATIVE, (expr_body if body == "expr" else term)(pb2, nodes, root))


def test_placeholder_subscripted_by_an_empty_product_is_refused():
    # Before, building the message of the subscript's error printed the
    # product, which has no printed form.
    raises(DE, INVALID_COMMUTATIVE, bytes.fromhex("1001321810021a0712050a016110021a043a0208021a054a03220101"))


def test_forward_references_are_read(pb2):
    nodes = [X, {"commutative_op": {"kind": 1, "term_ids": [0, 2]}}, {"number_lit": {"type": 2, "value": 3}}]
    e = pb2.Expr(root_id=1)
    for n in nodes:
        e.expr_nodes.append(node(pb2, **n))
    assert str(fv.from_protobuf(header(pb2, expr=e))) == "x + 3"


def test_deep_tables_are_refused(pb2):
    deep = chain(pb2, 200_000, lambda k: {"unary_op": {"kind": 1, "operand_id": k}})
    raises(DE, "failed to decode the input buffer because its expression nodes are nested too deeply.", deep)


def objective(pb2, nodes, root):
    e = pb2.Expr(root_id=root)
    for n in nodes:
        e.expr_nodes.append(node(pb2, **n))
    return header(pb2, problem=pb2.Problem(sense=1, objective_function=e))


@pytest.mark.parametrize(
    "first_read, other, text",
    [
        (EMPTY, {"number_lit": {"type": 9}}, NO_MEMBER),
        ({"number_lit": {"type": 9}}, EMPTY, PREFIX + "the data type of a number literal."),
    ],
)
def test_the_failure_met_first_in_reading_order_is_reported(pb2, first_read, other, text):
    # The sum reads node 2 before node 0, although node 0 comes first in the table.
    nodes = [other, P, first_read, {"commutative_op": {"kind": 1, "term_ids": [1, 2, 0]}}]
    raises(DE, text, objective(pb2, nodes, 3))


@pytest.mark.parametrize("children_first", [True, False])
def test_the_depth_limit_holds_in_any_node_order(pb2, children_first):
    # A chain of unary nodes over a placeholder: 6000 levels are read, 6001 refused.
    for n, deep in ((5999, False), (6000, True)):
        if children_first:
            nodes, root = [P] + [{"unary_op": {"kind": 1, "operand_id": k}} for k in range(n)], n
        else:
            nodes, root = [{"unary_op": {"kind": 1, "operand_id": k + 1}} for k in range(n)] + [P], 0
        data = objective(pb2, nodes, root)
        if deep:
            raises(DE, "failed to decode the input buffer because its expression nodes are nested too deeply.", data)
        else:
            # The problem's checks walk the objective too: room for them on
            # any build.
            assert isinstance(on_big_stack(lambda: fv.from_protobuf(data)).objective, fv.AbsOp)


def test_doubling_tables_read_as_shared_values(pb2):
    # Each node names the one before twice: 2**300 leaves as a tree, one
    # value per node when read.
    wide = expr_body(pb2, [P] + [{"binary_op": {"kind": 1, "left_id": k, "right_id": k}} for k in range(300)], 300)
    t = fv.from_protobuf(wide)
    assert fv.is_same(t.base, t.exponent) and fv.is_same(t, fv.from_protobuf(wide))
    for _ in range(299):
        t = t.base
    assert str(t) == "p ** p"
    forall = pb2.ForallList()
    forall.expr_nodes.append(node(pb2, **P1))
    forall.expr_nodes.append(node(pb2, element={"name": "i", "bound": {"bound_id": 0}}))
    forall.expr_nodes.append(node(pb2, binary_op={"kind": 3, "left_id": 1, "right_id": 1}))
    for k in range(2, 302):
        forall.expr_nodes.append(node(pb2, commutative_op={"kind": 6, "term_ids": [k, k]}))
    forall.indices.add(element_id=1, condition_id=302)
    left = pb2.Expr(root_id=1)
    left.expr_nodes.append(node(pb2, **P1))
    left.expr_nodes.append(node(pb2, element={"name": "i", "bound": {"bound_id": 0}}))
    c = pb2.Constraint(sense=1, left=left, right=var_expr(pb2), forall_list=forall)
    data = header(pb2, constraint=c)
    # Written back as shared as it was read.
    assert len(fv.to_protobuf(fv.from_protobuf(data))) < len(data) + 200


# ---- what the builders refuse, the reader refuses with their messages ----

ZERO = {"number_lit": {"type": 2, "value": 0}}
TWO = {"number_lit": {"type": 2, "value": 2}}
W = {"decision_var": {"type": 1, "name": "w"}}
Y_INT = {"decision_var": {"type": 2, "name": "x", "lower_bound": {"type": 1, "bound_id": 0},
                          "upper_bound": {"type": 1, "bound_id": 0}}}
POSITIVE = "a decision variable can be raised to only a positive power"
UNBOUND_I = "Invalid forall:\nExpression contained elements not used in the forall list or any operator: i"
DUPLICATED_X = "Duplicated name -- different variables share the same name(s): x"


def binary_node(kind, left, right):
    return {"binary_op": {"kind": kind, "left_id": left, "right_id": right}}


def terms_node(kind, *ids):
    return {"commutative_op": {"kind": kind, "term_ids": list(ids)}}


def bounded(lower_id, upper_id, lower_type=1, name="y", **extra):
    return {"decision_var": {"type": 2, "name": name, "lower_bound": {"type": lower_type, "bound_id": lower_id},
                             "upper_bound": {"type": 1, "bound_id": upper_id}, **extra}}


# x[i] over an element i of (0, p) for a binary x of shape (p,): node 4.
X_I = [ZERO, P, {"decision_var": {"type": 1, "name": "x", "shape_ids": [1]}},
       {"element": {"name": "i", "range": {"start_id": 0, "end_id": 1}}},
       {"subscript": {"variable_id": 2, "subscript_ids": [3]}}]

BUILDER_REFUSALS = [
    # (nodes, root, text): an Expr body
    ([X, THREE, binary_node(2, 0, 1)], 2, "the modulo op contains a decision variable"),
    ([P, X, binary_node(2, 0, 1)], 2, "the modulo op contains a decision variable"),
    ([X, MINUS_ONE, binary_node(1, 0, 1)], 2, POSITIVE),
    ([X, P, binary_node(1, 0, 1)], 2, POSITIVE),
    ([TWO, X, binary_node(1, 0, 1)], 2, "the exponent contains a decision variable"),
    ([P, ZERO, binary_node(2, 0, 1)], 2, "modulo by zero"),
    ([ZERO, MINUS_ONE, binary_node(1, 0, 1)], 2, "zero cannot be raised to a negative power"),
    ([X, W, terms_node(3, 0, 1)], 2, "the 0-th term contains a decision variable"),
    ([P, X, terms_node(4, 0, 0, 1)], 2, "the 2-th term contains a decision variable"),
    ([terms_node(3)], 0, INVALID_COMMUTATIVE),
    ([terms_node(4)], 0, INVALID_COMMUTATIVE),
    ([P, CMP, terms_node(5, 1)], 2, INVALID_COMMUTATIVE),
    ([P, CMP, terms_node(6)], 2, INVALID_COMMUTATIVE),
    ([P, CMP, terms_node(5, 1, 1), terms_node(7, 2)], 3, INVALID_COMMUTATIVE),
    # decision variables: shapes and bounds as the constructors check them
    ([MINUS_ONE, {"decision_var": {"type": 1, "name": "x", "shape_ids": [0]}}], 1,
     "the size of axis 0 of the BinaryVar { name: x } must be a non-negative integer, but is -1"),
    ([X, {"decision_var": {"type": 1, "name": "y", "shape_ids": [0]}}], 1,
     "the size of axis 0 of the BinaryVar { name: y } contains the decision variable x"),
    ([A2, P, bounded(0, 1, lower_type=2)], 2,
     "the number of dimensions of a lower bound (= 2) must be equal to zero or the number of an integer variable (= 0)"),
    ([X, P, bounded(0, 1)], 2, "the lower bound contains a decision variable"),
    # refused before the upper bound is read, whose node fails too
    ([P, {"number_lit": {"type": 9}}, bounded(0, 1, lower_type=2)], 2, "the placeholder is a scalar"),
    ([P, X, bounded(0, 1)], 2, "the upper bound contains a decision variable"),
    ([P, X, binary_node(1, 0, 0), terms_node(1, 2, 1), bounded(0, 3)], 4,
     "the upper bound contains a decision variable"),
    # the shape is checked before the bounds, the bound's dimensions before its contents
    ([MINUS_ONE, X, bounded(1, 1, shape_ids=[0])], 2,
     "the size of axis 0 of the IntegerVar { name: y } must be a non-negative integer, but is -1"),
    ([X, P1, bounded(0, 1, lower_type=1)], 2,
     "the dimensionality of the Placeholder { name: q } must be zero, but is actually 1"),
    # a bound's decision variable inside another variable's subscript
    ([A2, X, P, bounded(1, 2), {"subscript": {"variable_id": 0, "subscript_ids": [2, 3]}}], 4,
     "the lower bound contains a decision variable"),
]


@pytest.mark.parametrize("nodes, root, text", BUILDER_REFUSALS)
def test_what_the_builders_refuse_is_refused(pb2, nodes, root, text):
    raises(DE, text, expr_body(pb2, nodes, root))


def problem_of(pb2, objective, constraints=(), terms=()):
    """A problem's bytes: each part a (nodes, root) table; constraints
    `left <= 1`, each with a forall list of the given tables' elements."""
    def expr(table):
        nodes, root = table
        e = pb2.Expr(root_id=root)
        for n in nodes:
            e.expr_nodes.append(node(pb2, **n))
        return e

    p = pb2.Problem(name="p", sense=1, objective_function=expr(objective))
    for k, left in enumerate(constraints):
        p.constraints[f"c{k}"].CopyFrom(pb2.Constraint(name=f"c{k}", sense=2, left=expr(left), right=lit_expr(pb2)))
    for k, t in enumerate(terms):
        p.custom_penalty_terms[f"t{k}"].CopyFrom(pb2.CustomPenaltyTerm(name=f"t{k}", term=expr(t)))
    return header(pb2, problem=p)


MODEL_REFUSALS = {
    "objective with an unbound element": (lambda pb2: problem_of(pb2, (X_I, 4)), UNBOUND_I),
    "constraint without forall": (lambda pb2: problem_of(pb2, ([X], 0), constraints=[(X_I, 4)]), UNBOUND_I),
    "term without forall": (lambda pb2: problem_of(pb2, ([X], 0), terms=[(X_I, 4)]), UNBOUND_I),
    "constraint alone": (
        lambda pb2: header(pb2, constraint=pb2.Constraint(sense=1, left=expr_of(pb2, X_I, 4), right=lit_expr(pb2))),
        UNBOUND_I),
    "term alone": (lambda pb2: term(pb2, X_I, 4), UNBOUND_I),
    "binary and integer x": (lambda pb2: problem_of(pb2, ([X], 0), constraints=[([ZERO, Y_INT], 1)]), DUPLICATED_X),
    "objective and term": (lambda pb2: problem_of(pb2, ([ZERO, Y_INT], 1), terms=[([X], 0)]), DUPLICATED_X),
    "two x in one constraint": (
        lambda pb2: problem_of(pb2, ([THREE], 0), constraints=[([ZERO, Y_INT, X, terms_node(1, 1, 2)], 3)]),
        DUPLICATED_X),
    "forall element not used": (
        lambda pb2: header(pb2, constraint=pb2.Constraint(sense=1, left=var_expr(pb2), right=lit_expr(pb2),
                                                          forall_list=forall_of(pb2))),
        "Invalid forall:\nForall list contained elements not in expression or already associated with operators: i"),
}


def expr_of(pb2, nodes, root):
    e = pb2.Expr(root_id=root)
    for n in nodes:
        e.expr_nodes.append(node(pb2, **n))
    return e


def forall_of(pb2):
    f = pb2.ForallList()
    f.expr_nodes.append(node(pb2, **P1))
    f.expr_nodes.append(node(pb2, element={"name": "i", "bound": {"bound_id": 0}}))
    f.indices.add(element_id=1)
    return f


@pytest.mark.parametrize("name", list(MODEL_REFUSALS))
def test_parts_are_checked_as_the_constructors_and_problem_additions_check_them(pb2, name):
    make, text = MODEL_REFUSALS[name]
    raises(DE, text, make(pb2))


def test_a_problem_read_keeps_the_keys_and_passes_its_checks(pb2):
    # The same x everywhere, i bound in the constraint by its forall list.
    c = pb2.Constraint(name="named", sense=2, left=expr_of(pb2, X_I, 4), right=lit_expr(pb2))
    f = c.forall_list
    for n in X_I[:2] + [X_I[3]]:
        f.expr_nodes.append(node(pb2, **n))
    f.indices.add(element_id=2)
    p = pb2.Problem(name="p", sense=1, objective_function=expr_of(pb2, X_I[:3] + [
        {"element": {"name": "i", "range": {"start_id": 0, "end_id": 1}}},
        {"reduction_op": {"kind": 1, "index": {"element_id": 3}, "operand_id": 5}},
        {"subscript": {"variable_id": 2, "subscript_ids": [3]}}], 4))
    p.constraints["key"].CopyFrom(c)
    back = fv.from_protobuf(header(pb2, problem=p))
    assert list(back.constraints) == ["key"] and back.constraints["key"].name == "named"
    assert str(back.objective) == "sum(i in [0..p), x[i])"


# ---- every table in the writer's order and reversed ----

ID_FIELDS = {"operand_id", "left_id", "right_id", "term_ids", "array_id", "variable_id", "subscript_ids",
             "shape_ids", "bound_id", "start_id", "end_id", "element_id", "condition_id", "root_id"}


def renumber(msg, n):
    """Node k of a table of n becomes node n - 1 - k in every id of `msg`
    (an unset id names node 0 too); ids past the table stay."""
    for field in msg.DESCRIPTOR.fields:
        value = getattr(msg, field.name)
        if field.is_repeated:
            if field.name in ID_FIELDS:
                value[:] = [n - 1 - v if v < n else v for v in value]
            elif field.message_type is not None:
                for item in value:
                    renumber(item, n)
        elif field.message_type is not None:
            if msg.HasField(field.name):
                renumber(value, n)
        elif field.name in ID_FIELDS:
            present = msg.HasField(field.name) if field.has_presence else True
            if present and value < n:
                setattr(msg, field.name, n - 1 - value)


def reverse_tables(msg):
    """Every node table in `msg` (an Expr's or a forall list's) in reversed
    order, children after their parents."""
    if msg.DESCRIPTOR.name in ("Expr", "ForallList"):
        nodes = list(msg.expr_nodes)[::-1]
        n = len(nodes)
        del msg.expr_nodes[:]
        msg.expr_nodes.extend(nodes)
        for item in msg.expr_nodes:
            renumber(item, n)
        if msg.DESCRIPTOR.name == "Expr":
            if msg.root_id < n:
                msg.root_id = n - 1 - msg.root_id
        else:
            for index in msg.indices:
                renumber(index, n)
        return
    for field in msg.DESCRIPTOR.fields:
        if field.message_type is None:
            continue
        value = getattr(msg, field.name)
        if field.message_type.GetOptions().map_entry:
            for item in value.values():
                reverse_tables(item)
        elif field.is_repeated:
            for item in value:
                reverse_tables(item)
        elif msg.HasField(field.name):
            reverse_tables(value)


def outcome(data):
    try:
        return "read", repr(fv.from_protobuf(data))
    except Exception as e:  # noqa: BLE001 - the outcome is the exception itself
        return type(e), str(e)


def error_tables():
    for k, (nodes, root, _, _) in enumerate(NODE_ERRORS):
        yield pytest.param(lambda pb2, n=nodes, r=root: term(pb2, n, r), id=f"node error {k}")
    for k, (nodes, root, _, _) in enumerate(EXPR_BODY_ERRORS):
        if len(nodes) < 100:
            yield pytest.param(lambda pb2, n=nodes, r=root: expr_body(pb2, n, r), id=f"expr body {k}")
    for p in few_terms_tables():
        nodes, root = p.values
        yield pytest.param(lambda pb2, n=nodes, r=root: term(pb2, n, r), id=p.id)
    for k, (nodes, root, _) in enumerate(BUILDER_REFUSALS):
        yield pytest.param(lambda pb2, n=nodes, r=root: expr_body(pb2, n, r), id=f"builder refusal {k}")
    for name, (make, _) in MODEL_REFUSALS.items():
        yield pytest.param(make, id=name)


@pytest.mark.parametrize("make", list(error_tables()))
def test_every_error_table_fails_alike_in_either_node_order(pb2, make):
    data = make(pb2)
    h = pb2.Header()
    h.ParseFromString(data)
    reverse_tables(h)
    forward, backward = outcome(data), outcome(h.SerializeToString())
    assert forward[0] != "read"
    assert backward == forward


@pytest.mark.parametrize("name", CHAINS)
def test_the_deepest_chain_written_reads_alike_in_reversed_order(pb2, name):
    # The walk that reads tables out of the writer's order measures depth as
    # the one pass does, from the nodes each rule reads.
    def check():
        _, data = deepest_written(CHAINS[name])
        h = pb2.Header()
        h.ParseFromString(data)
        reverse_tables(h)
        back = fv.from_protobuf(h.SerializeToString())
        assert expr_table(pb2, fv.to_protobuf(back)) == expr_table(pb2, data)

    on_big_stack(check)


@pytest.mark.parametrize("terms", [
    lambda k: {"number_lit": {"type": 2, "value": k}},
    lambda k: {"unary_op": {"kind": 1, "operand_id": 0}},
], ids=["literals", "operations"])
def test_a_long_list_named_before_its_terms_is_read(pb2, terms):
    # A sum that names 300,000 terms standing after it: the walk reads the
    # list as it reads any other (one read per term at most a few times, not
    # once per term before it).
    n = 300_000
    nodes = [P, terms_node(1, *range(2, n + 2))] + [terms(k) for k in range(n)]
    back = fv.from_protobuf(expr_body(pb2, nodes, 1))
    assert isinstance(back, fv.AddOp) and len(back.terms) == n


@pytest.mark.parametrize("make, name", [(fv.min, "min()"), (fv.max, "max()")])
def test_minimum_or_maximum_of_no_terms_is_not_written(make, name):
    # The reader would refuse it: it has no value.
    for obj in (make(), make() + fv.Placeholder("N")):
        with pytest.raises(fv.ProtobufSerializationError) as info:
            fv.to_protobuf(obj)
        assert str(info.value) == f"failed to encode {name} because a minimum or maximum of no terms has no value."
    assert str(fv.from_protobuf(fv.to_protobuf(make(fv.Placeholder("N"))))) == name[:3] + "(N)"
