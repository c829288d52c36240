/*
 * Converts operand values between C++ and Python. Each kind is wrapped in a new object of its
 * class, and variant operands are unpacked by moving or copying their boxed contents out. Python
 * arguments are read as decision variables, unsigned indices, shapes and subscript lists. Shared
 * slot bodies handle subscripting, refusing iteration, the length of one axis and a tuple of
 * lengths for all axes. Each slot body runs inside boundary, and the subscript and length slots
 * take a borrow of the receiver before anything else.
 */
#include "lib/convert/operand_py.hpp"
#include "model/result_macros.hpp"

#include <array>

#include "lib/convert/expression_py.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/overloaded.hpp"

namespace forvela::py {

// ---- values as new objects ----

PyResult placeholder_into_python(Placeholder v) { return new_object(ClassId::Placeholder, std::move(v)); }
PyResult element_into_python(Element v) { return new_object(ClassId::Element, std::move(v)); }
PyResult subscript_into_python(Subscript v) { return new_object(ClassId::Subscript, std::move(v)); }
PyResult array_length_into_python(ArrayLength v) { return new_object(ClassId::ArrayLength, std::move(v)); }
PyResult range_into_python(Range v) { return new_object(ClassId::Range, std::move(v)); }

namespace {

// TypeError "'<type>' object is not iterable".
std::unexpected<Error> not_iterable(PyObject* obj) {
    std::string message = "'";
    message += type_qualname(obj);
    message += "' object is not iterable";
    return fail(ErrorKind::TypeError, std::move(message));
}

// decision_var_from_python checks the object against these classes in this order.
constexpr std::array kDecisionVarClasses = {ClassId::BinaryVar, ClassId::IntegerVar, ClassId::ContinuousVar,
                                            ClassId::SemiIntegerVar, ClassId::SemiContinuousVar};

// Objects of these classes take [] subscripts, so given as a shape or an index they count as one
// operand, never as a list of items.
constexpr std::array kSubscriptableClasses = {
    ClassId::Placeholder, ClassId::Element,       ClassId::Subscript,      ClassId::BinaryVar,
    ClassId::IntegerVar,  ClassId::ContinuousVar, ClassId::SemiIntegerVar, ClassId::SemiContinuousVar,
};

// A modelling error of subscripting, raised as `kind` with the text
// "ModelingError: " + message; other errors (borrow conflicts) pass unchanged.
Error reraised_modeling_error(Error error, ErrorKind kind) {
    // For example, a ModelingError "x" re-raised as IndexError reads "ModelingError: x".
    if (error.kind != ErrorKind::ModelingError) return error;
    return Error{kind, "ModelingError: " + error.message};
}

}  // namespace

// The Python class depends on the variable's kind, so it is taken from the wrapped Expression
// rather than fixed.
PyResult decision_var_into_python(DecisionVar v) {
    Expression e(std::move(v));
    ClassId id = class_of(e);
    return new_object(id, std::move(e));
}

PyResult decision_var_bound_into_python(DecisionVarBound bound) {
    // Placeholder boxes are copied out with *p, and the other boxes are emptied with take().
    // Either way the bound is consumed by value.
    return std::visit(overloaded{
                          [](Box<Expression>& e) { return expression_into_python(e.take()); },
                          [](Box<Placeholder>& p) { return placeholder_into_python(*p); },
                          [](Box<Subscript>& s) { return subscript_into_python(s.take()); },
                      },
                      bound);
}

PyResult element_belong_to_into_python(ElementBelongTo set) {
    // A Range is held directly rather than boxed, so it is moved straight into its object.
    return std::visit(overloaded{
                          [](Range& r) { return range_into_python(std::move(r)); },
                          [](Box<Placeholder>& p) { return placeholder_into_python(*p); },
                          [](Box<Element>& e) { return element_into_python(e.take()); },
                          [](Box<Subscript>& s) { return subscript_into_python(s.take()); },
                      },
                      set);
}

PyResult subscripted_variable_into_python(SubscriptedVariable v) {
    return std::visit(overloaded{
                          [](Box<Placeholder>& p) { return placeholder_into_python(*p); },
                          [](Box<Element>& e) { return element_into_python(e.take()); },
                          [](Box<DecisionVar>& d) { return decision_var_into_python(d.take()); },
                          [](Box<Subscript>& s) { return subscript_into_python(s.take()); },
                      },
                      v);
}

PyResult array_operand_into_python(ArrayOperand v) {
    return std::visit(overloaded{
                          [](Box<Placeholder>& p) { return placeholder_into_python(*p); },
                          [](Box<Element>& e) { return element_into_python(e.take()); },
                          [](Box<Subscript>& s) { return subscript_into_python(s.take()); },
                      },
                      v);
}

PyResult optional_text_into_python(const OptText& text) {
    if (!text) return none();
    return str_result(*text);
}

Result<Box<DecisionVar>> decision_var_from_python(PyObject* obj) {
    for (ClassId id : kDecisionVarClasses) {
        // Only the first matching class is tried. If reading its held value fails, the loop stops
        // and the TypeError below replaces that failure.
        if (!is_instance(obj, id)) continue;
        auto cell = with_held<DecisionVar>(
            obj, [](const Held<DecisionVar>& h) -> Result<Box<DecisionVar>> { return h.box<DecisionVar>(); });
        if (cell) return cell;
        break;
    }
    return fail(ErrorKind::TypeError, "failed to convert into decision var");
}

// ---- arguments ----

bool is_subscriptable_operand(PyObject* obj) {
    for (ClassId id : kSubscriptableClasses)
        if (is_instance(obj, id)) return true;
    return false;
}

Result<std::uint64_t> u64_from_python(PyObject* obj) {
    // PyNumber_Index accepts only objects with __index__, so a float is refused with the pending
    // TypeError.
    Ref index(PyNumber_Index(obj));
    if (!index) return pending();
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    // (unsigned long long)-1 is both the error return and the valid value 2^64-1, so
    // PyErr_Occurred tells them apart. A negative index fails here with OverflowError.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return pending();
    return static_cast<std::uint64_t>(v);
}

Result<std::vector<Expression>> expression_items_from_python(PyObject* obj) {
    std::vector<Expression> items;
    // for_each_item stops at the first item that fails to convert, and the items read so far are
    // dropped with the vector.
    FV_TRY(for_each_item(obj, [&](PyObject* item) -> Result<void> {
        FV_ASSIGN_OR_RETURN(auto converted, expression_from_python(item));
        items.push_back(std::move(converted));
        return {};
    }));
    return items;
}

namespace {

// An operand object given as a shape: it reads as a sequence only through
// integer item access. Its first item settles it: a scalar cannot be
// subscripted, an item with axes left is no expression, and an object of one
// axis would yield expressions for every index without end, so it is refused.
Result<std::vector<Expression>> shape_from_operand(PyObject* obj) {
    // Only index 0 is read, and the result is always an error: the failure to fetch it, its failed
    // conversion, or not-iterable when both succeed.
    Ref first(PySequence_GetItem(obj, 0));
    if (!first) return pending();
    FV_ASSIGN_OR_RETURN(auto converted, expression_from_python(first.get()));
    return not_iterable(obj);
}

}  // namespace

Result<std::vector<Expression>> shape_from_python(PyObject* obj) {
    // A missing or None shape gives zero axes.
    if (!obj || obj == Py_None) return std::vector<Expression>{};
    // Operands are checked first because they would otherwise be read as a sequence of items.
    // argument("shape", ...) ties any error to the parameter name.
    if (is_subscriptable_operand(obj)) return argument("shape", shape_from_operand(obj));
    return argument("shape", expression_items_from_python(obj));
}

Result<std::vector<Expression>> subscript_indices_from_python(PyObject* index) {
    std::vector<Expression> subscripts;
    // A single expression is one subscript, as in x[i]. A tuple, as in x[i, j], fails that
    // conversion and is then read item by item.
    if (auto single = expression_from_python(index)) {
        subscripts.push_back(std::move(*single));
    } else if (must_propagate(single.error()) || is_subscriptable_operand(index)) {
        return std::unexpected(std::move(single.error()));
    } else {
        FV_ASSIGN_OR_RETURN(auto items, expression_items_from_python(index));
        subscripts = std::move(items);
    }
    // The list is checked the same way whether it held one index or several.
    return check_subscripts(std::move(subscripts));
}

// ---- shared items ----

PyObject* subscript_getitem(PyObject* self, PyObject* index, SubscriptedVariableFn variable_of) {
    return boundary([&]() -> PyResult {
        // The borrow is kept in a local, so it lasts until the body returns.
        FV_ASSIGN_OR_RETURN(auto borrow, borrow_receiver(self));
        auto variable = variable_of(self);
        // A variable that cannot be had for subscripting surfaces as TypeError, and a
        // make_subscript failure as IndexError. Both carry the "ModelingError: " prefix, while
        // other errors pass unchanged.
        if (!variable)
            return std::unexpected(
                reraised_modeling_error(std::move(variable.error()), ErrorKind::TypeError));
        FV_ASSIGN_OR_RETURN(auto subscripts, subscript_indices_from_python(index));
        auto subscript = make_subscript(std::move(*variable), std::move(subscripts));
        if (!subscript)
            return std::unexpected(
                reraised_modeling_error(std::move(subscript.error()), ErrorKind::IndexError));
        return subscript_into_python(std::move(*subscript));
    });
}

// Raises TypeError "'<type>' object is not iterable" for any receiver.
PyObject* refuse_iteration(PyObject* self) {
    return boundary([&]() -> PyResult { return not_iterable(self); });
}

PyObject* len_at_method(const char* callable, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames, ArrayOperandFn operand) {
    return boundary([&]() -> PyResult {
        static constexpr Param params[] = {
            {"axis", true, false}, {"latex", false, true}, {"description", false, true}};
        FV_ASSIGN_OR_RETURN(auto borrow, borrow_receiver(self));
        Args<3> a;
        // Arguments arrive in the order axis, latex, description, so a[0] to a[2] follow that
        // order.
        FV_TRY(parse_args(Signature{callable, params}, args, nargs, kwnames, a));
        FV_ASSIGN_OR_RETURN(auto axis, argument("axis", u64_from_python(a[0])));
        FV_ASSIGN_OR_RETURN(auto latex, argument("latex", to_optional_string(a[1])));
        FV_ASSIGN_OR_RETURN(auto description, argument("description", to_optional_string(a[2])));
        // The operand is fetched only after every argument has parsed, so a bad argument fails
        // before the receiver is read.
        FV_ASSIGN_OR_RETURN(auto array, operand(self));
        FV_ASSIGN_OR_RETURN(auto length,
                            make_array_length(std::move(array), axis, std::nullopt, std::nullopt));
        // make_array_length is given nullopt for both texts, and they are filled in afterwards.
        length.latex = std::move(latex);
        length.description = std::move(description);
        return array_length_into_python(std::move(length));
    });
}

PyResult array_length_tuple(std::uint64_t ndim, ArrayOperandFn operand, PyObject* self) {
    // PyTuple_New takes a Py_ssize_t, so a larger ndim is refused with the message Python gives
    // for an oversized index.
    if (ndim > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
        return fail(ErrorKind::OverflowError, "cannot fit 'int' into an index-sized integer");
    // Each axis costs a tuple slot, an ArrayLength object and its node.
    FV_TRY(check_fits_in_memory(ndim, sizeof(PyObject*) + object_size<ArrayLength>() + 64));
    auto size = static_cast<Py_ssize_t>(ndim);
    Ref tuple(PyTuple_New(size));
    if (!tuple) return pending();
    // For example, ndim 2 gives (length over axis 0, length over axis 1). The operand is fetched
    // anew for each axis because make_array_length consumes it.
    for (Py_ssize_t k = 0; k < size; ++k) {
        FV_ASSIGN_OR_RETURN(auto array, operand(self));
        FV_ASSIGN_OR_RETURN(auto length, make_array_length(std::move(array), static_cast<std::uint64_t>(k),
                                                           std::nullopt, std::nullopt));
        FV_ASSIGN_OR_RETURN(auto item, array_length_into_python(std::move(length)));
        // SET_ITEM steals the released reference. If a later axis fails, Ref frees the partly
        // filled tuple, and its unset slots are NULL, which tuple deallocation skips.
        PyTuple_SET_ITEM(tuple.get(), k, item.release());
    }
    return tuple;
}

}  // namespace forvela::py
