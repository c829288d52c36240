"""A bound on the length of the texts of a model (str, repr, LaTeX), read
from its bytes without reading the model: each node table is walked once per
distinct node. Printing writes a node out at every place that names it, so a
node counts its own bytes and, as many times as it names them, the counts of
the nodes it names: a few nodes can stand for a text no memory holds. The
set of an element and the shape and bounds of a decision variable are
written where it is declared (as the index of a reduction, in a forall list,
among a problem's variables), elsewhere by its name; but the repr of an
expression writes them at every place.

The bytes are the model format's (src/protobuf/forvela.proto), decoded by
hand: a message given twice merges, its node tables joined; every id a node
holds in any of its kinds counts; a table that cannot be decoded, or in which
a node names itself through others, has no bound."""

# How a node names another: as a part of its text ("part"), as the set,
# shape or bounds written where it is declared ("declares"), or as the index
# of a reduction, declared there ("index"); by one id, which is node 0 when
# the field is left out, by one id or none, or by a list of ids.
PART, DECLARES, INDEX = "part", "declares", "index"
ONE, OPTIONAL, MANY = "one", "optional", "many"
BOUND = {2: (DECLARES, ONE)}
# The ids each kind of ExprNode holds, by field number.
NODE = {
    3: {3: (DECLARES, MANY), 4: BOUND, 5: BOUND},  # decision variable: shape, bounds
    4: {2: (PART, ONE)},  # array length
    5: {2: (PART, ONE)},  # unary
    6: {2: (PART, ONE), 3: (PART, ONE)},  # binary
    7: {2: (PART, MANY)},  # commutative
    8: {3: BOUND, 4: {1: (DECLARES, ONE), 2: (DECLARES, ONE)}},  # element: its set, or its range
    9: {3: (PART, ONE), 4: (PART, MANY)},  # subscript: the variable (by its name), the subscripts
    10: {2: {1: (INDEX, ONE), 2: (PART, OPTIONAL)}, 3: (PART, ONE)},  # reduction: index, condition, operand
}
NUMBER, DECISION_VAR, ELEMENT = 1, 3, 8
# Where node tables lie: "nodes" is the repeated ExprNode field of a table,
# "expression nodes" that of an expression read alone, whose repr writes
# sets, shapes and bounds at every place; a tuple a map entry, whose value
# (field 2) is of the given message.
NODES, EXPRESSION_NODES = "nodes", "expression nodes"
EXPR = {3: NODES}
FORALL = {2: NODES}
CONSTRAINT = {4: EXPR, 5: EXPR, 6: FORALL}
TERM = {3: EXPR, 4: FORALL}
PROBLEM = {4: EXPR, 5: ("map", CONSTRAINT), 6: ("map", TERM)}
HEADER = {3: PROBLEM, 4: CONSTRAINT, 5: TERM, 6: {3: EXPRESSION_NODES}}

# Counted per node beside its bytes: operators and separators around it; a
# number literal more, the digits of a float (up to about 330).
PER_NODE = 32
PER_NUMBER = 400


class Undecodable(Exception):
    pass


def varint(data, pos):
    value = shift = 0
    while True:
        if pos >= len(data) or shift > 63:
            raise Undecodable
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        if byte < 0x80:
            return value, pos
        shift += 7


def fields(data):
    """(number, value) of each field of a message: an int for a varint, the
    bytes of a length-delimited field; fixed-width fields are passed over."""
    pos = 0
    while pos < len(data):
        key, pos = varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = varint(data, pos)
        elif wire == 2:
            size, pos = varint(data, pos)
            if pos + size > len(data):
                raise Undecodable
            value, pos = data[pos:pos + size], pos + size
        elif wire in (1, 5):
            pos += 8 if wire == 1 else 4
            continue
        else:
            raise Undecodable
        yield number, value


def ids(value):
    if isinstance(value, int):
        return [value]
    out, pos = [], 0
    while pos < len(value):
        v, pos = varint(value, pos)
        out.append(v)
    return out


def named(data, spec, out):
    """Adds to out[reading] each id the message names as `reading`."""
    given = set()
    for number, value in fields(data):
        sub = spec.get(number)
        if isinstance(sub, tuple):
            given.add(number)
            out[sub[0]].extend(ids(value))
        elif sub is not None and isinstance(value, bytes):
            named(value, sub, out)
    for number, sub in spec.items():
        if isinstance(sub, tuple) and sub[1] == ONE and number not in given:
            out[sub[0]].append(0)


def tables(data, spec, path, found, entries):
    """Gathers the node tables of a message by where they lie: a message met
    twice at one place is one, its tables joined."""
    for number, value in fields(data):
        sub = spec.get(number)
        if sub is None or not isinstance(value, bytes):
            continue
        if sub in (NODES, EXPRESSION_NODES):
            found.setdefault((sub, *path), []).append(value)
        elif isinstance(sub, tuple):
            entries[0] += 1
            for key, entry in fields(value):
                if key == 2 and isinstance(entry, bytes):
                    tables(entry, sub[1], (*path, number, entries[0]), found, entries)
        else:
            tables(value, sub, (*path, number), found, entries)


def table_size(nodes, cap, declared_everywhere=False):
    """The count of a table's texts, up to `cap` (`cap` when a node names
    itself): every node no other node names, written out, and every element
    and decision variable declared once, or everywhere it is named."""
    facts = []
    for node in nodes:
        out = {PART: [], DECLARES: [], INDEX: []}
        kinds = {number for number, _ in fields(node)}
        for kind, value in fields(node):
            if kind in NODE and isinstance(value, bytes):
                named(value, NODE[kind], out)
        weight = len(node) + PER_NODE + (PER_NUMBER if NUMBER in kinds else 0)
        declared = bool(kinds & {DECISION_VAR, ELEMENT})
        if declared_everywhere:
            out = {PART: out[PART] + out[DECLARES] + out[INDEX], DECLARES: [], INDEX: []}
        facts.append((weight, declared, {k: [c for c in v if c < len(nodes)] for k, v in out.items()}))
    # Per node, its text where it is named, and where it is declared.
    text, declaration = [None] * len(nodes), [None] * len(nodes)
    referenced = [False] * len(nodes)
    on_path = [False] * len(nodes)
    for root in range(len(nodes)):
        if text[root] is not None:
            continue
        stack = [(root, [c for cs in facts[root][2].values() for c in cs])]
        on_path[root] = True
        while stack:
            i, todo = stack[-1]
            if todo:
                c = todo.pop()
                referenced[c] = True
                if text[c] is None:
                    if on_path[c]:
                        return cap
                    on_path[c] = True
                    stack.append((c, [g for cs in facts[c][2].values() for g in cs]))
                continue
            stack.pop()
            on_path[i] = False
            weight, _, out = facts[i]
            total = weight + sum(text[c] for c in out[PART]) + sum(declaration[c] for c in out[INDEX])
            text[i] = min(total, cap)
            declaration[i] = min(total + sum(text[c] for c in out[DECLARES]), cap)
    total = 0
    for i, (_, declared, _) in enumerate(facts):
        if not referenced[i]:
            total += declaration[i]
        if declared:
            total += declaration[i]
        if total >= cap:
            return cap
    return total


def text_size(data, cap):
    """A bound on the length of the texts of the model in `data`, in bytes of
    its nodes: at most `cap`, which stands for too long or undecodable. It
    counts every node's bytes at least once, so bytes longer than `cap` are
    not decoded."""
    if len(data) >= cap:
        return cap
    found = {}
    try:
        tables(data, HEADER, (), found, [0])
        total = 0
        for (kind, *_), nodes in found.items():
            total += table_size(nodes, cap, kind == EXPRESSION_NODES)
            if total >= cap:
                return cap
        return total
    except Undecodable:
        return cap
