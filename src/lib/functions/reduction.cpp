// The module functions sum and prod, with the reading of their index
// argument: an element, a 2-tuple of an element and a condition, or a
// sequence of those.
#include "lib/convert/condition_py.hpp"
#include "model/result_macros.hpp"
#include "lib/convert/expression_py.hpp"
#include "model/expression/operator/reduction_op.hpp"

namespace forvela::py {

namespace {

// Joins a failure line with the failure under it, so nested attempts read as one chain, e.g.
// "TypeError: failed to extract field X, caused by TypeError: ...".
std::string caused(const std::string& head, const std::string& cause) {
    return head + ", caused by " + cause;
}

// The element's node, shared with the object.
Result<Box<Element>> element_from_python(PyObject* obj, std::string& failure) {
    // With an Element object, the node comes from with_held; if that reports an error, its message
    // is recorded as a RuntimeError line and the same error is returned, so the caller sees both
    // the text and the error.
    if (is_instance(obj, ClassId::Element)) {
        auto shared = with_held<Element>(
            obj, [](const Held<Element>& h) -> Result<Box<Element>> { return h.template box<Element>(); });
        if (shared) return shared;
        failure = "RuntimeError: " + shared.error().message;
        return std::unexpected(shared.error());
    }
    // Any other object fails with a TypeError whose text is also the failure line that callers
    // fold into their combined message.
    failure = "TypeError: " + cannot_convert_text(obj, "Element");
    return fail(ErrorKind::TypeError, failure);
}

// One index item, or the item failure text.
std::optional<IndexItem> index_item_from_python(PyObject* obj, std::string& failure) {
    // Tries the plain Element form first, then the (Element, condition) form; each attempt's
    // failure text is kept so the final message can list both variants.
    std::string element_failure;
    if (auto e = element_from_python(obj, element_failure)) return IndexItem{std::move(*e), std::nullopt};
    element_failure = caused("TypeError: failed to extract field IndexItem::Element.0", element_failure);

    std::string conditional_failure;
    // The tuple form is checked in order: not a tuple, wrong length, first member not an Element,
    // second member not a condition; the first check that fails supplies the text.
    if (!PyTuple_Check(obj)) {
        conditional_failure = "TypeError: " + cannot_convert_text(obj, "PyTuple");
    } else if (PyTuple_GET_SIZE(obj) != 2) {
        conditional_failure = "ValueError: expected tuple of length 2, but got tuple of length " +
                              std::to_string(PyTuple_GET_SIZE(obj));
    } else {
        std::string first_failure;
        // The size was checked to be 2 just above, so both GET_ITEM calls are in range and return
        // borrowed references.
        auto element = element_from_python(PyTuple_GET_ITEM(obj, 0), first_failure);
        if (!element) {
            conditional_failure =
                caused("TypeError: failed to extract field IndexItem::ConditionalElement.0", first_failure);
        } else {
            // A condition that cannot be converted has its error message turned into a TypeError
            // line under the ConditionalElement.1 field.
            auto condition = conditional_expr_from_python(PyTuple_GET_ITEM(obj, 1));
            if (condition) return IndexItem{std::move(*element), std::move(*condition)};
            conditional_failure = caused("TypeError: failed to extract field IndexItem::ConditionalElement.1",
                                         "TypeError: " + condition.error().message);
        }
    }
    // Only reached when both forms failed; the text has one line per variant, and the failure is
    // reported through `failure` rather than an Error.
    failure =
        "TypeError: failed to extract enum IndexItem ('Element | ConditionalElement')"
        "\n- variant Element (Element): " +
        element_failure + "\n- variant ConditionalElement (ConditionalElement): " + conditional_failure;
    return std::nullopt;
}

// The index argument; the failure message names every attempt.
Result<std::vector<IndexItem>> index_from_python(PyObject* obj) {
    // The single-item form is tried first, so a 2-tuple such as (i, i != 2) is read as one
    // conditional item before it is ever read as a sequence of two items.
    std::vector<IndexItem> items;
    std::string single_failure;
    if (auto item = index_item_from_python(obj, single_failure)) {
        items.push_back(std::move(*item));
        return items;
    }
    single_failure = caused("TypeError: failed to extract field Index::Single.0", single_failure);

    std::string sequence_failure;
    // A str is a sequence, so it is refused by name before the sequence branch could iterate its
    // characters.
    if (PyUnicode_Check(obj)) {
        sequence_failure = "TypeError: Can't extract `str` to `Vec`";
    } else if (const Py_ssize_t size = PySequence_Check(obj) ? PySequence_Size(obj) : -1; size >= 0) {
        for (Py_ssize_t i = 0; i < size; ++i) {
            Ref member(PySequence_GetItem(obj, i));
            // A failing item fetch leaves its exception pending and ends the call at once instead
            // of being folded into the variant message.
            if (!member) return pending();
            std::string item_failure;
            auto item = index_item_from_python(member.get(), item_failure);
            // The first member that fails stops the loop, and only its text is reported; the
            // members read before it are dropped with `items`.
            if (!item) {
                sequence_failure = item_failure;
                break;
            }
            items.push_back(std::move(*item));
        }
        // An empty failure text means every member converted; an empty sequence skips the loop and
        // returns an empty list.
        if (sequence_failure.empty()) return items;
    } else {
        // Clears any exception left by the size query, unless discard_pending keeps it to
        // propagate, in which case the call ends here.
        FV_TRY(discard_pending());
        sequence_failure = "TypeError: " + cannot_convert_text(obj, "Sequence");
    }
    // Both variants failed: the message names the Single attempt and the Sequence attempt, each
    // with its own chain of causes.
    sequence_failure = caused("TypeError: failed to extract field Index::Sequence.0", sequence_failure);
    return fail(ErrorKind::TypeError,
                "failed to extract enum Index ('Single | Sequence')"
                "\n- variant Single (Single): " +
                    single_failure + "\n- variant Sequence (Sequence): " + sequence_failure);
}

// One body serves sum and prod, chosen by `Kind`: the arguments are parsed, then index and operand
// are converted in that order, so an index error is reported before any operand error, each
// wrapped by argument() with the parameter's name.
template <ReductionOpKind Kind>
PyObject* reduction_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&]() -> PyResult {
        static constexpr Param params[] = {{"index", true, false}, {"operand", true, false}};
        Args<2> a;
        // The function name goes into the Signature, so argument errors name the function that was
        // called.
        const char* name = Kind == ReductionOpKind::Sum ? "sum" : "prod";
        FV_TRY(parse_args(Signature{name, params}, args, nargs, kwnames, a));
        FV_ASSIGN_OR_RETURN(auto index, argument("index", index_from_python(a[0])));
        FV_ASSIGN_OR_RETURN(auto operand, argument("operand", expression_from_python(a[1])));
        // reduce builds the node from the converted parts and can still fail after both arguments
        // converted; its error is returned as it is.
        FV_ASSIGN_OR_RETURN(auto node, reduce(Kind, std::move(index), std::move(operand)));
        return expression_into_python(std::move(node));
    });
}

// String literals are concatenated at compile time; the first line, "name(index, operand)"
// followed by "--" and a blank line, is the form from which CPython takes the function's text
// signature.
#define FORVELA_REDUCTION_DOC(name, cls, what)                                                 \
    name "(index, operand)\n--\n\n"                                                            \
         "Create the `" cls                                                                    \
         "` object.\n"                                                                         \
         "\n"                                                                                  \
         "Args:\n"                                                                             \
         "    index (Element | tuple[Element, ConditionalExpr] | Sequence): An index of " what \
         ".\n"                                                                                 \
         "    operand (Expression): The operand of " what                                      \
         ".\n"                                                                                 \
         "\n"                                                                                  \
         "Returns:\n"                                                                          \
         "    " cls ": The `" cls                                                              \
         "` object.\n"                                                                         \
         "\n"                                                                                  \
         "Examples:\n"                                                                         \
         "    >>> import forvela\n"                                                            \
         "    >>> a = forvela.Placeholder(\"a\", ndim=1)\n"                                    \
         "    >>> N = forvela.Placeholder(\"N\")\n"                                            \
         "    >>> i = forvela.Element(\"i\", belong_to=(0, N))\n"                              \
         "    >>> forvela." name                                                               \
         "(i, a[i])\n"                                                                         \
         "\n"                                                                                  \
         "    >>> E = forvela.Placeholder(\"E\", ndim=1)\n"                                    \
         "    >>> x = forvela.BinaryVar(\"x\", shape=[N])\n"                                   \
         "    >>> e = forvela.Element(\"e\", belong_to=E)\n"                                   \
         "    >>> forvela." name                                                               \
         "(e, x[e])\n"                                                                         \
         "\n"                                                                                  \
         "    A conditional index is a tuple: its left member must be an `Element`\n"          \
         "    and its right member the condition for that index.\n"                            \
         "\n"                                                                                  \
         "    >>> forvela." name "((i, i != 2), a[i])\n"

// METH_FASTCALL | METH_KEYWORDS matches the vectorcall shape of reduction_function, which takes an
// argument array, a count and the keyword names.
PyMethodDef kSum{"sum", fastcall(reduction_function<ReductionOpKind::Sum>), METH_FASTCALL | METH_KEYWORDS,
                 FORVELA_REDUCTION_DOC("sum", "SumOp", "summation")};
PyMethodDef kProd{"prod", fastcall(reduction_function<ReductionOpKind::Prod>), METH_FASTCALL | METH_KEYWORDS,
                  FORVELA_REDUCTION_DOC("prod", "ProdOp", "product")};

// Runs during static initialisation; because of &&, prod is registered only if registering sum
// returned true.
const bool registered =
    register_function(FunctionId::sum, &kSum) && register_function(FunctionId::prod, &kProd);

}  // namespace

}  // namespace forvela::py
