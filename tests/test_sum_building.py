"""Sums built step by step, each step adding a sum of its own: the order of
terms, the folding of literals and every earlier sum stay as they are."""
import os

import pytest

import forvela as fv
from stacks import run_reporting


@pytest.fixture
def xy():
    N = fv.Placeholder("N")
    return fv.BinaryVar("x", shape=[N]), fv.BinaryVar("y", shape=[N])


def pair(x, y, k, const):
    return 2 * x[k] + 3 * y[k] + const if const else 2 * x[k] + 3 * y[k]


def expected(n, const):
    text = " + ".join(f"2 * x[{k}] + 3 * y[{k}]" for k in range(n))
    return f"{text} + {const * n}" if const else text


def build_sum(terms):
    return sum(terms)


def build_iadd(terms):
    s = 0
    for t in terms:
        s += t
    return s


def build_add(terms):
    s = 0
    for t in terms:
        s = s + t
    return s


@pytest.mark.parametrize("build", [build_sum, build_iadd, build_add], ids=["sum", "iadd", "add"])
@pytest.mark.parametrize("const", [0, 1], ids=["no-literal", "literal"])
def test_sums_of_sums_keep_order_and_fold(xy, build, const):
    x, y = xy
    n = 40
    assert str(build([pair(x, y, k, const) for k in range(n)])) == expected(n, const)


def test_differences_and_right_hand_sums(xy):
    x, y = xy
    s = sum(x[k] - y[k] for k in range(5))
    assert str(s) == " + ".join(f"x[{k}] - y[{k}]" for k in range(5))
    r = 0
    for k in range(5):
        r = (x[k] + y[k] + 1) + r
    assert str(r) == " + ".join(f"x[{k}] + y[{k}]" for k in reversed(range(5))) + " + 5"


@pytest.mark.parametrize("const", [0, 1], ids=["no-literal", "literal"])
def test_earlier_sums_of_sums_stay_as_they_were(xy, const):
    x, y = xy
    sums = [0]
    for k in range(12):
        sums.append(sums[-1] + pair(x, y, k, const))
    texts = [str(s) for s in sums]
    # Each earlier sum extended again, by a sum with a literal: a branch of
    # its own that neither changes it nor sees the later terms.
    branches = [s + (x[99] + 7) for s in sums]
    assert [str(s) for s in sums] == texts
    for k, b in enumerate(branches[1:], start=1):
        assert str(b) == expected(k, 0) + f" + x[99] + {7 + const * k}"


def read_sum(pb2, names_and_numbers):
    """The sum of placeholders and integer literals in the order given, as
    the model reader keeps it (literals where they stand)."""
    h = pb2.Header(version=1)
    nodes = h.expr.expr_nodes
    ids = []
    for t in names_and_numbers:
        node = nodes.add()
        if isinstance(t, str):
            node.placeholder.name = t
        else:
            node.number_lit.type = 2
            node.number_lit.value = t % 2**64
        ids.append(len(nodes) - 1)
    root = nodes.add()
    root.commutative_op.kind = 1
    root.commutative_op.term_ids.extend(ids)
    h.expr.root_id = len(nodes) - 1
    return fv.from_protobuf(h.SerializeToString())


def test_literals_among_the_terms_of_a_sum_read_from_bytes(pb2):
    r = read_sum(pb2, ["a", 3, "b", 4])
    assert str(r) == "a + 3 + b + 4"
    # The first literal is taken out, its place filled by the last term.
    assert str(r + (fv.Placeholder("c") + 5)) == "a + 4 + b + c + 8"
    assert str(r) == "a + 3 + b + 4"
    # Taking the literal moves a term into its place: the next merge looks
    # for a literal among the terms as they are now.
    moved = read_sum(pb2, ["a", "b", 3, "c", "d"]) + (fv.Placeholder("e") + 5)
    assert str(moved) == "a + b + d + c + e + 8"
    assert str(moved + (fv.Placeholder("f") + 1)) == "a + b + d + c + e + f + 9"


def test_a_literal_appended_past_a_shorter_sum_is_not_its_own(pb2):
    ps = [fv.Placeholder(f"p{k}") for k in range(6)]
    s = sum(ps)
    # The second literal of the sum read from bytes joins the buffer that
    # `s` shares, past the end of `s`.
    longer = s + read_sum(pb2, ["q", 3, "r", 4])
    assert str(longer) == "p0 + p1 + p2 + p3 + p4 + p5 + q + 4 + r + 3"
    assert str(s + (fv.Placeholder("c") + 5)) == "p0 + p1 + p2 + p3 + p4 + p5 + c + 5"
    assert str(longer + (fv.Placeholder("c") + 5)) == "p0 + p1 + p2 + p3 + p4 + p5 + q + 3 + r + c + 9"


def test_right_hand_sums_share_and_branch(xy):
    x, y = xy
    sums = [0]
    for k in range(10):
        sums.append(pair(x, y, k, 1) + sums[-1])
    texts = [str(s) for s in sums]
    # Each earlier sum extended on both sides: branches of their own.
    fronts = [(x[98] + x[99] + 1) + s for s in sums[1:]]
    backs = [s + (x[98] + x[99] + 1) for s in sums[1:]]
    assert [str(s) for s in sums] == texts
    for k, (f, b) in enumerate(zip(fronts, backs), start=1):
        body = " + ".join(f"2 * x[{j}] + 3 * y[{j}]" for j in reversed(range(k)))
        assert str(f) == f"x[98] + x[99] + {body} + {k + 1}"
        assert str(b) == f"{body} + x[98] + x[99] + {k + 1}"


# A model of the sums the builders make from placeholders and integer
# literals: a list of names and numbers in printed order.
def model_add(a, b):
    a, b = list(a), list(b)
    if len(a) == 1 and isinstance(a[0], str) and len(b) > 1:
        return b[:-1] + a + b[-1:] if isinstance(b[-1], int) else b + a
    if len(b) == 1 and isinstance(b[0], str):
        return a[:-1] + b + a[-1:] if isinstance(a[-1], int) else a + b

    def take(terms):
        for k, t in enumerate(terms):
            if isinstance(t, int):
                terms[k] = terms[-1]
                terms.pop()
                return t
        return None

    na, nb = take(a), take(b)
    numbers = [n for n in (na, nb) if n is not None]
    # Two literals that cancel leave none.
    return a + b + ([sum(numbers)] if numbers and sum(numbers) != 0 else [])


def model_text(terms):
    return "".join(f" - {-t}" if isinstance(t, int) and t < 0 else f" + {t}" for t in terms)[3:]


@pytest.mark.parametrize(
    "left, right, text",
    [
        # The shorter side's terms join the longer side's list, in front of
        # it or after it; the literals' sum of zero is no term.
        (lambda p: p[0] + p[1] + 1, lambda p: p[2] + p[3] + p[4] + p[5] - 1, "p0 + p1 + p2 + p3 + p4 + p5"),
        (lambda p: p[0] + p[1] + p[2] + p[3] - 1, lambda p: p[4] + p[5] + 1, "p0 + p1 + p2 + p3 + p4 + p5"),
        (lambda p: p[0] + p[1] + 2.5, lambda p: p[2] + p[3] + p[4] - 2.5, "p0 + p1 + p2 + p3 + p4"),
    ],
    ids=["longer right", "longer left", "floats"],
)
def test_literals_that_cancel_in_a_merge_leave_none(left, right, text):
    p = [fv.Placeholder(f"p{k}") for k in range(6)]
    assert str(left(p) + right(p)) == text


@pytest.mark.parametrize("seed", range(8))
def test_random_merges_on_either_side_match_the_rules(pb2, seed):
    import random

    rng = random.Random(seed)
    names = iter(f"p{k}" for k in range(10_000))
    pool = []

    def fresh():
        kind = rng.random()
        if kind < 0.3:
            name = next(names)
            return fv.Placeholder(name), [name]
        if kind < 0.5:
            terms = [next(names) if rng.random() < 0.6 else rng.choice([-3, -1, 1, 3])
                     for _ in range(rng.randint(3, 7))]
            terms[0] = next(names)
            return read_sum(pb2, terms), terms
        ps = [next(names) for _ in range(rng.randint(2, 6))]
        value = sum(fv.Placeholder(p) for p in ps)
        if rng.random() < 0.5:
            # Literals of either sign, which cancel in some merges.
            const = rng.choice([-5, -3, 3, 5])
            value = value + const
            ps = ps + [const]
        return value, ps

    for _ in range(300):
        if len(pool) < 4 or rng.random() < 0.25:
            pool.append(fresh())
            continue
        (a, ta), (b, tb) = rng.choice(pool), rng.choice(pool)
        if len(ta) == 1 and len(tb) == 1:
            continue
        made = a + b
        want = model_add(ta, tb)
        assert str(made) == model_text(want)
        pool.append((made, want))
    assert [str(v) for v, _ in pool] == [model_text(t) for _, t in pool]


@pytest.mark.skipif(bool(os.environ.get("FORVELA_SANITIZED")),
                    reason="the sanitizer reserves more address space than any such limit")
def test_a_merge_short_of_memory_leaves_the_shared_buffer_as_it_was(pb2, tmp_path):
    """A sum whose buffer is full, merged with a sum whose first term left
    is a literal: that literal is the push that must grow the buffer. Short
    of address space, it raises MemoryError and leaves the buffer as it was;
    the sum extended from the same buffer afterwards holds no literal."""
    path = tmp_path / "right.pb"
    path.write_bytes(fv.to_protobuf(read_sum(pb2, [3, "q", 4])))
    rc, out, reported = run_reporting(f"""
        import os, resource
        import forvela as fv

        right = fv.from_protobuf(open({str(path)!r}, "rb").read())
        assert str(right) == "3 + q + 4", str(right)
        p = fv.Placeholder("p")
        # 3 * 2**18 terms added one by one fill their buffer exactly.
        full = sum([p] * (3 << 18))
        unlimited = resource.getrlimit(resource.RLIMIT_AS)
        with open("/proc/self/statm") as f:
            held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (held + (16 << 20), unlimited[1]))
        try:
            full + right
            outcome = "built"
        except MemoryError:
            outcome = "MemoryError"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, unlimited)
        extended = full + fv.Placeholder("z")
        merged = extended + (fv.Placeholder("a") + fv.Placeholder("b") + 7)
        report(outcome)
        report(str(merged)[-23:])
    """)
    assert rc == 0, out
    assert reported == ["MemoryError", "+ p + p + z + a + b + 7"], out
