// The Python class SampleSet: a record, its evaluation, the measured times
// and a metadata dict shared by reference; the filters, the dict, JSON and
// pandas forms, and the report of backend calculation times. The JSON
// forms run Python snippets (snippets.hpp); the report is in
// timing_report.hpp.
#include <optional>
#include <utility>

#include "lib/classes/sample_set/metadata_length.hpp"
#include "lib/classes/sample_set/metadata_text.hpp"
#include "lib/classes/sample_set/result_forms.hpp"
#include "lib/classes/sample_set/result_items.hpp"
#include "lib/classes/sample_set/snippets.hpp"
#include "lib/classes/sample_set/timing_report.hpp"
#include "sample_set/json_length.hpp"
#include "sample_set/sample_set.hpp"

namespace forvela::py {

namespace {

constexpr ClassId kId = ClassId::SampleSet;

// The value of a Python SampleSet. The metadata dict is shared, never
// copied; it is only empty (null) after the collector broke a cycle.
struct SampleSetValue {
    SampleSet parts;
    Ref metadata;
};
using Self = SampleSetValue;

PyResult new_dict() { return checked(PyDict_New()); }

// The metadata dict, a new empty one in place of a cleared reference.
PyResult metadata_of(const Self& v) {
    if (v.metadata) return v.metadata;
    return new_dict();
}

PyResult new_sample_set(SampleSet parts, Ref metadata) {
    return new_object(kId, Self{std::move(parts), std::move(metadata)});
}

// A derived sample set: `derive(parts)` makes its value from the
// receiver's under a shared borrow; it shares the receiver's metadata.
template <class Derive>
PyResult derived(PyObject* self, Derive&& derive) {
    Ref metadata;
    FV_ASSIGN_OR_RETURN(SampleSet parts, with_shared<Self>(self, [&](const Self& v) -> Result<SampleSet> {
                            FV_ASSIGN_OR_RETURN(metadata, metadata_of(v));
                            return derive(v.parts);
                        }));
    return new_sample_set(std::move(parts), std::move(metadata));
}

// ---- dict form ----

// Built in one pause of the collector: the parts made first are not walked
// again while the later ones are made.
PyResult sample_set_to_dict(PyObject* self) {
    const GcPause pause;
    Ref dict(PyDict_New());
    if (!dict) return pending();
    FV_TRY(with_shared<Self>(self, [&](const Self& v) -> Result<void> {
        FV_TRY(dict_store(dict.get(), "record", record_to_dict(v.parts.record)));
        FV_TRY(dict_store(dict.get(), "evaluation", evaluation_to_dict(v.parts.evaluation)));
        FV_TRY(dict_store(dict.get(), "measuring_time", measuring_time_to_dict(v.parts.measuring_time)));
        return dict_store(dict.get(), "metadata", metadata_of(v));
    }));
    return dict;
}

// The value under `key`, which must be present and a dict.
Result<Ref> required_part(PyObject* dict, const char* key) {
    FV_ASSIGN_OR_RETURN(Ref value, dict_lookup(dict, key));
    if (!value)
        return fail(ErrorKind::ValueError, std::string("the key '") + key + "' is not included in the dict");
    if (!PyDict_Check(value.get()))
        return fail(ErrorKind::TypeError, std::string("the value of the key '") + key + "' is not dict");
    return value;
}

// The readers of the parts' dicts: numpy arrays for dense samples in a dict
// given by Python; nested lists in one loaded from JSON, where None in a
// list of floats is NaN.
struct PartReaders {
    Result<Record> (*record)(PyObject*);
    Result<Evaluation> (*evaluation)(PyObject*);
};
constexpr PartReaders kPythonDict{record_from_dict, evaluation_from_dict};
constexpr PartReaders kLoadedJson{record_from_loaded_json, evaluation_from_loaded_json};

PyResult sample_set_from_dict(PyObject* dict, const PartReaders& read = kPythonDict) {
    SampleSet parts;
    {
        FV_ASSIGN_OR_RETURN(Ref record, required_part(dict, "record"));
        FV_ASSIGN_OR_RETURN(parts.record, read.record(record.get()));
    }
    {
        FV_ASSIGN_OR_RETURN(Ref evaluation, required_part(dict, "evaluation"));
        FV_ASSIGN_OR_RETURN(parts.evaluation, read.evaluation(evaluation.get()));
    }
    {
        FV_ASSIGN_OR_RETURN(Ref measuring_time, required_part(dict, "measuring_time"));
        FV_ASSIGN_OR_RETURN(parts.measuring_time, measuring_time_from_dict(measuring_time.get()));
    }
    FV_ASSIGN_OR_RETURN(Ref metadata, dict_lookup(dict, "metadata"));
    if (!metadata) {
        FV_ASSIGN_OR_RETURN(metadata, new_dict());
    } else if (!PyDict_Check(metadata.get())) {
        return fail(ErrorKind::TypeError, "the value of the key 'metadata' is not dict");
    }
    return new_sample_set(std::move(parts), std::move(metadata));
}

// ---- constructor and attributes ----

constexpr Param kNewParams[] = {{"record", true, false},
                                {"evaluation", true, false},
                                {"measuring_time", true, false},
                                {"metadata", false, false}};
constexpr Signature kNewSignature{"SampleSet.__new__", kNewParams};

Result<Ref> metadata_from_python(PyObject* obj) {
    if (!obj || obj == Py_None) return new_dict();
    FV_TRY(require_dict(obj));
    return Ref::borrowed(obj);
}

PyObject* sample_set_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return boundary([&]() -> PyResult {
        Args<4> a;
        FV_TRY(parse_args(kNewSignature, args, kwargs, a));
        Self v;
        FV_ASSIGN_OR_RETURN(v.parts.record, argument("record", copy_value_of<Record>(a[0], ClassId::Record)));
        FV_ASSIGN_OR_RETURN(v.parts.evaluation,
                            argument("evaluation", copy_value_of<Evaluation>(a[1], ClassId::Evaluation)));
        FV_ASSIGN_OR_RETURN(
            v.parts.measuring_time,
            argument("measuring_time", copy_value_of<MeasuringTime>(a[2], ClassId::MeasuringTime)));
        FV_ASSIGN_OR_RETURN(v.metadata, argument("metadata", metadata_from_python(a[3])));
        return new_object(type, std::move(v));
    });
}

template <class V, V SampleSet::* Part, ClassId PartId>
struct PartAccess {
    static PyObject* get(PyObject* self, void*) {
        return boundary([&] {
            return with_shared<Self>(self, [](const Self& v) { return new_object(PartId, v.parts.*Part); });
        });
    }
    static int set(PyObject* self, PyObject* value, void*) {
        return result_setter<Self>(self, value, [](Self& v, PyObject* obj) -> Result<void> {
            FV_ASSIGN_OR_RETURN(v.parts.*Part, copy_value_of<V>(obj, PartId));
            return {};
        });
    }
};

using RecordPart = PartAccess<Record, &SampleSet::record, ClassId::Record>;
using EvaluationPart = PartAccess<Evaluation, &SampleSet::evaluation, ClassId::Evaluation>;
using MeasuringTimePart = PartAccess<MeasuringTime, &SampleSet::measuring_time, ClassId::MeasuringTime>;

PyObject* get_metadata(PyObject* self, void*) {
    return boundary([&] { return with_shared<Self>(self, metadata_of); });
}

int set_metadata(PyObject* self, PyObject* value, void*) {
    return result_setter<Self>(self, value, [](Self& v, PyObject* obj) -> Result<void> {
        FV_TRY(require_dict(obj));
        // The old dict is released after the new one is in place.
        Ref old = std::exchange(v.metadata, Ref::borrowed(obj));
        return {};
    });
}

// ---- methods ----

const Record& record_of(const Self& v) { return v.parts.record; }

// The tolerances `rtol=1e-5, atol=1e-8` of the filters.
Result<std::pair<double, double>> tolerances(const char* callable, PyObject* const* args, Py_ssize_t nargs,
                                             PyObject* kwnames) {
    static constexpr Param params[] = {{"rtol", false, false}, {"atol", false, false}};
    Args<2> a;
    FV_TRY(parse_args(Signature{callable, params}, args, nargs, kwnames, a));
    double values[2] = {1e-5, 1e-8};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!a[i]) continue;
        double x = PyFloat_AsDouble(a[i]);
        if (x == -1.0 && PyErr_Occurred()) {
            FV_TRY(argument(params[i].name, Result<void>(pending())));
        }
        values[i] = x;
    }
    return std::pair{values[0], values[1]};
}

template <Result<SampleSet> (*Filter)(const SampleSet&, double, double)>
PyObject* filter_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&]() -> PyResult {
        FV_ASSIGN_OR_RETURN(auto tol, tolerances(Filter == feasible_samples     ? "SampleSet.feasible"
                                                 : Filter == infeasible_samples ? "SampleSet.infeasible"
                                                                                : "SampleSet.lowest",
                                                 args, nargs, kwnames));
        return derived(self, [&](const SampleSet& parts) { return Filter(parts, tol.first, tol.second); });
    });
}

PyObject* to_dense(PyObject* self, PyObject*) {
    return boundary([&] { return derived(self, sample_set_to_dense); });
}

PyObject* to_dict(PyObject* self, PyObject*) {
    return boundary([&] { return sample_set_to_dict(self); });
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return from_dict_method("SampleSet.from_dict", args, nargs, kwnames,
                            [](PyObject* dict) { return sample_set_from_dict(dict); });
}

// The length of the set's text but for its metadata's, counted to tell
// whether it is within `within` (sample_set_parts_json_length).
Result<JsonLength> parts_json_length(PyObject* self, std::uint64_t within) {
    return with_shared<Self>(self, [&](const Self& v) -> Result<JsonLength> {
        return sample_set_parts_json_length(v.parts, within);
    });
}

// The dump snippet's functions, and orjson's Fragment, whose text orjson
// (3.9 on) puts in its output as it is.
struct JsonDump {
    JsonWriters writers;
    Ref fragment;
};

Result<JsonDump> json_dump() {
    FV_ASSIGN_OR_RETURN(Ref snippet, snippet_module(kDumpSnippet));
    JsonDump json;
    for (auto [out, name] :
         {std::pair{&json.writers.dump, "dump"}, std::pair{&json.writers.default_, "default"}}) {
        *out = Ref(PyObject_GetAttrString(snippet.get(), name));
        if (!*out) return pending();
    }
    Ref orjson(PyObject_GetAttrString(snippet.get(), "orjson"));
    if (!orjson) return pending();
    for (auto [out, name] :
         {std::pair{&json.fragment, "Fragment"}, std::pair{&json.writers.orjson_dumps, "dumps"},
          std::pair{&json.writers.numpy_option, "OPT_SERIALIZE_NUMPY"}}) {
        *out = Ref(PyObject_GetAttrString(orjson.get(), name));
        if (!*out) return pending();
    }
    // orjson finds its keywords by identity: the name is interned
    Ref option(PyUnicode_InternFromString("option"));
    if (!option) return pending();
    json.writers.option_name = Ref(PyTuple_Pack(1, option.get()));
    if (!json.writers.option_name) return pending();
    return json;
}

// The text `dump` writes for `obj`, in bytes.
PyResult dumped(const JsonDump& json, PyObject* obj) {
    Ref written(PyObject_CallOneArg(json.writers.dump.get(), obj));
    if (!written) return pending();
    if (!PyBytes_Check(written.get())) return fail(ErrorKind::TypeError, "orjson.dumps must give bytes");
    return written;
}

// The metadata's text, written alone as the item of a list (so at the depth
// it stands at in the whole text, for orjson's nesting limit) without the
// list's brackets, as a Fragment.
struct MetadataText {
    Ref fragment;
    std::uint64_t length;
};

// `text` as a Fragment.
Result<MetadataText> fragment_of(const JsonDump& json, const Ref& text) {
    Ref fragment(PyObject_CallOneArg(json.fragment.get(), text.get()));
    if (!fragment) return pending();
    return MetadataText{std::move(fragment), static_cast<std::uint64_t>(PyBytes_GET_SIZE(text.get()))};
}

Result<MetadataText> metadata_text(const JsonDump& json, PyObject* metadata) {
    Ref listed(PyList_New(1));
    if (!listed) return pending();
    PyList_SET_ITEM(listed.get(), 0, Py_NewRef(metadata));
    FV_ASSIGN_OR_RETURN(Ref written, dumped(json, listed.get()));
    const Py_ssize_t n = PyBytes_GET_SIZE(written.get());
    FV_ASSIGN_OR_RETURN(Ref text,
                        checked(PyBytes_FromStringAndSize(PyBytes_AS_STRING(written.get()) + 1, n - 2)));
    written = Ref();
    return fragment_of(json, text);
}

// The refusal of a text of `length` bytes (more than that where the
// metadata was not counted).
std::unexpected<Error> too_long(JsonLength length, bool metadata_counted) {
    const std::uint64_t n = length.value();
    return fail(ErrorKind::ValueError, std::string("the JSON text of this sample set may be ") +
                                           (metadata_counted && n != UINT64_MAX ? "up to " : "more than ") +
                                           std::to_string(n) + " bytes long, past the " +
                                           std::to_string(kJsonSoundLength) +
                                           " bytes that orjson writes soundly");
}

// The room left in `within` beside `used` bytes.
std::uint64_t room_beside(std::uint64_t within, JsonLength used) {
    return used.value() < within ? within - used.value() : 0;
}

// How to_json writes a set's text, as the count of its length against a
// limit decides.
struct JsonPlan {
    // The count: a bound of the length of the text orjson is handed (of
    // what it writes before it stops, where it refuses the metadata).
    JsonLength length;
    // The metadata's text, where it was written alone to count it exactly.
    std::optional<MetadataText> metadata;
};

// The metadata's text is bounded before orjson writes it, coarsely first,
// then tightly where it and the rest (`parts`, counted against `within`)
// pass `within`. Where they still do, the metadata, whose bound is within
// the limit, is written alone, its length exact, and the rest counted again
// against what is left.
//
// to_json (`write_plain`) first writes plain metadata itself, as orjson
// writes it, where its text fits beside the rest: its length is then
// exact, and no walk is needed.
Result<JsonPlan> plan_json(PyObject* self, const JsonDump& json, PyObject* metadata, JsonLength parts,
                           std::uint64_t within, bool write_plain) {
    if (write_plain) {
        FV_ASSIGN_OR_RETURN(std::optional<Ref> text,
                            plain_metadata_text(metadata, json.writers, room_beside(within, parts)));
        if (text) {
            FV_ASSIGN_OR_RETURN(MetadataText written, fragment_of(json, *text));
            return JsonPlan{parts + JsonLength(written.length), std::move(written)};
        }
    }
    FV_ASSIGN_OR_RETURN(JsonLength bound, metadata_json_length(metadata, json.writers, Closeness::Coarse,
                                                               room_beside(within, parts)));
    if ((parts + bound).value() <= within) return JsonPlan{parts + bound, std::nullopt};
    FV_ASSIGN_OR_RETURN(bound, metadata_json_length(metadata, json.writers, Closeness::Tight));
    if (bound.value() > within) {
        FV_ASSIGN_OR_RETURN(parts, parts_json_length(self, 0));
        return JsonPlan{parts + bound, std::nullopt};
    }
    if ((parts + bound).value() <= within) return JsonPlan{parts + bound, std::nullopt};
    FV_ASSIGN_OR_RETURN(MetadataText text, metadata_text(json, metadata));
    FV_ASSIGN_OR_RETURN(parts, parts_json_length(self, room_beside(within, JsonLength(text.length))));
    return JsonPlan{parts + JsonLength(text.length), std::move(text)};
}

PyObject* to_json(PyObject* self, PyObject*) {
    return boundary([&]() -> PyResult {
        FV_ASSIGN_OR_RETURN(JsonDump json, json_dump());
        // Held throughout: code that counting or writing the metadata runs
        // cannot change the set whose text was counted.
        FV_ASSIGN_OR_RETURN(auto borrow, borrow_receiver(self));
        // The dense samples become nested lists: a shape they would lose is
        // refused before anything is written.
        FV_TRY(with_shared<Self>(self,
                                 [](const Self& v) { return dense_shapes_survive_lists(v.parts.record); }));
        FV_ASSIGN_OR_RETURN(JsonLength parts, parts_json_length(self, kJsonSoundLength));
        if (parts.value() > kJsonSoundLength) return too_long(parts, false);
        FV_ASSIGN_OR_RETURN(Ref dict, sample_set_to_dict(self));
        FV_ASSIGN_OR_RETURN(Ref metadata, dict_lookup(dict.get(), "metadata"));
        FV_ASSIGN_OR_RETURN(JsonPlan plan,
                            plan_json(self, json, metadata.get(), parts, kJsonSoundLength, true));
        if (plan.length.value() > kJsonSoundLength) return too_long(plan.length, true);
        if (plan.metadata) FV_TRY(dict_store(dict.get(), "metadata", std::move(plan.metadata->fragment)));
        FV_ASSIGN_OR_RETURN(Ref written, dumped(json, dict.get()));
        dict = Ref();  // the metadata's text and the arrays go before the text is decoded
        return checked(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(written.get()), PyBytes_GET_SIZE(written.get()),
                                            "strict"));
    });
}

// What the private counts below start from: `within` as a limit, the
// dump's functions, the set held for the call, and its metadata.
struct MetadataCall {
    std::uint64_t limit;
    JsonDump json;
    Borrow borrow;
    Ref metadata;
};

Result<MetadataCall> metadata_call(PyObject* self, PyObject* within) {
    const unsigned long long limit = PyLong_AsUnsignedLongLong(within);
    if (limit == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return pending();
    FV_ASSIGN_OR_RETURN(JsonDump json, json_dump());
    FV_ASSIGN_OR_RETURN(Borrow borrow, borrow_receiver(self));
    FV_ASSIGN_OR_RETURN(Ref metadata, with_shared<Self>(self, metadata_of));
    return MetadataCall{limit, std::move(json), std::move(borrow), std::move(metadata)};
}

// The count to_json makes of the text's length against a limit of `within`
// bytes.
PyObject* json_length_bound(PyObject* self, PyObject* within) {
    return boundary([&]() -> PyResult {
        FV_ASSIGN_OR_RETURN(MetadataCall call, metadata_call(self, within));
        FV_ASSIGN_OR_RETURN(JsonLength parts, parts_json_length(self, call.limit));
        JsonLength count;
        if (parts.value() > call.limit) {
            // to_json refuses the set here; the metadata is counted tightly
            FV_ASSIGN_OR_RETURN(JsonLength bound, metadata_json_length(call.metadata.get(), call.json.writers,
                                                                       Closeness::Tight));
            count = parts + bound;
        } else {
            FV_ASSIGN_OR_RETURN(JsonPlan plan,
                                plan_json(self, call.json, call.metadata.get(), parts, call.limit, false));
            count = plan.length;
        }
        return checked(PyLong_FromUnsignedLongLong(count.value()));
    });
}

// The metadata's text as to_json writes it itself, within `within` bytes,
// or None where it leaves the metadata to orjson.
PyObject* plain_metadata_text_of(PyObject* self, PyObject* within) {
    return boundary([&]() -> PyResult {
        FV_ASSIGN_OR_RETURN(MetadataCall call, metadata_call(self, within));
        FV_ASSIGN_OR_RETURN(std::optional<Ref> text,
                            plain_metadata_text(call.metadata.get(), call.json.writers, call.limit));
        if (!text) return none();
        return std::move(*text);
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary([&]() -> PyResult {
        FV_ASSIGN_OR_RETURN(PyObject * json,
                            single_argument("SampleSet.from_json", "json", args, nargs, kwnames));
        if (!PyUnicode_Check(json))
            return std::unexpected(argument_error("json", cannot_convert(json, "PyString").error()));
        FV_ASSIGN_OR_RETURN(Ref load, snippet_function(kLoadSnippet, "load"));
        Ref text(PyUnicode_FromObject(json));  // a str subclass becomes a plain str
        if (!text) return pending();
        Ref dict(PyObject_CallOneArg(load.get(), text.get()));
        if (!dict) return pending();
        FV_TRY(require_dict(dict.get()));
        return sample_set_from_dict(dict.get(), kLoadedJson);
    });
}

PyObject* to_pandas(PyObject* self, PyObject*) {
    return boundary([&]() -> PyResult {
        Ref pandas(PyImport_ImportModule("pandas"));
        if (!pandas) return pending();
        FV_ASSIGN_OR_RETURN(Ref from_dict, pandas_frame_from_dict());
        Ref record_columns, evaluation_columns;
        FV_TRY(with_shared<Self>(self, [&](const Self& v) -> Result<void> {
            // Columns of unequal lengths are refused here, by name, before
            // pandas meets them.
            FV_TRY(sample_count(v.parts));
            FV_ASSIGN_OR_RETURN(record_columns, record_pandas_columns(v.parts.record));
            FV_ASSIGN_OR_RETURN(evaluation_columns, evaluation_pandas_columns(v.parts.evaluation));
            return {};
        }));
        Ref record_frame(PyObject_CallOneArg(from_dict.get(), record_columns.get()));
        if (!record_frame) return pending();
        Ref evaluation_frame(PyObject_CallOneArg(from_dict.get(), evaluation_columns.get()));
        if (!evaluation_frame) return pending();
        Ref concat(PyObject_GetAttrString(pandas.get(), "concat"));
        if (!concat) return pending();
        Ref frames(PyList_New(2));
        if (!frames) return pending();
        PyList_SET_ITEM(frames.get(), 0, record_frame.release());
        PyList_SET_ITEM(frames.get(), 1, evaluation_frame.release());
        Ref positional(PyTuple_Pack(1, frames.get()));
        Ref keywords(Py_BuildValue("{s:i}", "axis", 1));
        if (!positional || !keywords) return pending();
        return checked(PyObject_Call(concat.get(), positional.get(), keywords.get()));
    });
}

PyObject* get_backend_calculation_time(PyObject* self, PyObject*) {
    return boundary([&]() -> PyResult {
        FV_ASSIGN_OR_RETURN(Ref metadata, with_shared<Self>(self, metadata_of));
        return backend_calculation_time(metadata.get());
    });
}

// ---- text form and comparison ----

PyObject* text(PyObject* self) {
    return boundary([&]() -> PyResult {
        // Held through str() of the metadata too: code it runs cannot change
        // the set midway.
        FV_ASSIGN_OR_RETURN(auto borrow, borrow_receiver(self));
        std::string head;
        Ref metadata;
        FV_TRY(with_shared<Self>(self, [&](const Self& v) -> Result<void> {
            head = "SampleSet(record=";
            record_display(head, v.parts.record);
            head += ", evaluation=";
            evaluation_display(head, v.parts.evaluation);
            head += ", measuring_time=";
            append_measuring_time_text(head, v.parts.measuring_time);
            head += ", metadata=";
            FV_ASSIGN_OR_RETURN(metadata, metadata_of(v));
            return {};
        }));
        // An Exception raised by str() of the dict is reported to the
        // unraisable hook and a placeholder stands in; anything else (an
        // interrupt, an exit) propagates.
        Ref shown(PyObject_Str(metadata.get()));
        if (!shown) {
            if (!PyErr_ExceptionMatches(PyExc_Exception)) return pending();
            PyErr_WriteUnraisable(metadata.get());
            FV_ASSIGN_OR_RETURN(
                shown, text_into_python("<unprintable " + type_qualname(metadata.get()) + " object>"));
        }
        FV_ASSIGN_OR_RETURN(Ref left, text_into_python(head));
        Ref joined(PyUnicode_Concat(left.get(), shown.get()));
        if (!joined) return pending();
        Ref close(PyUnicode_FromString(")"));
        if (!close) return pending();
        return checked(PyUnicode_Concat(joined.get(), close.get()));
    });
}

// The parts are compared by value; the metadata dicts by Python ==, which
// may raise. Both sets stay borrowed throughout, so code that == runs cannot
// change either of them midway.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    return boundary([&]() -> PyResult {
        if (!is_instance(other, kId)) return not_implemented();
        if (op != Py_EQ && op != Py_NE) return ordering_refused(op, kId);
        FV_ASSIGN_OR_RETURN(auto self_borrow, borrow_receiver(self));
        FV_ASSIGN_OR_RETURN(auto other_borrow, borrow_receiver(other));
        Ref a, b;
        FV_ASSIGN_OR_RETURN(bool parts_equal, with_shared<Self>(self, [&](const Self& x) -> Result<bool> {
                                return with_shared<Self>(other, [&](const Self& y) -> Result<bool> {
                                    if (!sample_set_parts_equal(x.parts, y.parts)) return false;
                                    FV_ASSIGN_OR_RETURN(a, metadata_of(x));
                                    FV_ASSIGN_OR_RETURN(b, metadata_of(y));
                                    return true;
                                });
                            }));
        bool equal = parts_equal;
        if (equal) {
            Ref result(PyObject_RichCompare(a.get(), b.get(), Py_EQ));
            if (!result) return pending();
            const int truth = PyObject_IsTrue(result.get());
            if (truth < 0) return pending();
            equal = truth == 1;
        }
        return Ref::borrowed(equal == (op == Py_EQ) ? Py_True : Py_False);
    });
}

// ---- the cycle collector: the metadata dict may refer back to the set ----

int traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(object_of<Self>(self)->value.metadata.get());
    return 0;
}

int clear(PyObject* self) {
    Ref dropped = std::exchange(object_of<Self>(self)->value.metadata, Ref());
    return 0;
}

void dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    PyTypeObject* type = Py_TYPE(self);
    object_of<Self>(self)->value.~Self();
    type->tp_free(self);
    Py_DECREF(type);
}

// ---- docstrings ----

#define FORVELA_FILTER_DOC(name, summary, returns)                                       \
    name "($self, rtol=1e-5, atol=1e-8)\n--\n\n" summary                                 \
         "\n"                                                                            \
         "\n"                                                                            \
         "Args:\n"                                                                       \
         "    rtol (float): The relative tolerance. Defaults to 1e-5.\n"                 \
         "    atol (float): The absolute tolerance. Defaults to 1e-8.\n"                 \
         "\n"                                                                            \
         "Returns:\n"                                                                    \
         "    SampleSet: " returns                                                       \
         "\n"                                                                            \
         "\n"                                                                            \
         "Note:\n"                                                                       \
         "    A sample is feasible when the sum v of the magnitudes of its constraint\n" \
         "    violations satisfies\n"                                                    \
         "    $|0 - v| \\leq \\mathrm{atol} + \\mathrm{rtol} \\cdot |v|$\n"              \
         "    and infeasible when $|0 - v| > \\mathrm{atol} + \\mathrm{rtol} \\cdot |v|$."

// Each read of a part copies it whole into a new object, so reading through
// the attribute once per variable or per name costs the square of its size.
constexpr const char* kRecordDoc =
    "The solutions and the number of occurrences of each sample (Record).\n"
    "\n"
    "Every read builds a new `Record` object holding a copy of the sample set's,\n"
    "so changing it does not change the sample set, and each read (and each read\n"
    "of its `solution`) copies every sample. To look up many variables, read the\n"
    "solution once: `solution = sample_set.record.solution`, then `solution[name]`.";
constexpr const char* kEvaluationDoc =
    "The evaluation of each sample (Evaluation).\n"
    "\n"
    "Every read builds a new `Evaluation` object holding a copy of the sample\n"
    "set's, so changing it does not change the sample set, and each read copies\n"
    "every value. To look up many names, read the part once:\n"
    "`violations = sample_set.evaluation.constraint_violations`, then\n"
    "`violations[name]`.";

const ItemGroup kItems{
    {
        {"to_dict", to_dict, METH_NOARGS,
         FORVELA_TO_DICT_DOC("dict: A dict whose keys are \"record\", \"evaluation\", \"measuring_time\" and "
                             "\"metadata\".")},
        {"from_dict", fastcall(from_dict), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
         FORVELA_FROM_DICT_DOC("SampleSet",
                               "The keys \"record\", \"evaluation\" and \"measuring_time\" are required, "
                               "\"metadata\" is optional;\nany other key is ignored.")},
        {"to_json", to_json, METH_NOARGS, FORVELA_TO_JSON_DOC("SampleSet")},
        {"from_json", fastcall(from_json), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
         FORVELA_FROM_JSON_DOC("SampleSet")},
        {"to_pandas", to_pandas, METH_NOARGS,
         "to_pandas($self)\n--\n\n"
         "Convert into a pandas DataFrame.\n"
         "\n"
         "The columns of the record come first, then those of the evaluation.\n"
         "\n"
         "Returns:\n"
         "    pandas.DataFrame: A pandas DataFrame."},
        {"to_dense", to_dense, METH_NOARGS,
         "to_dense($self)\n--\n\n"
         "Return a Sampleset whose record is converted into a dense solution format.\n"
         "\n"
         "Returns:\n"
         "    SampleSet: A SampleSet object whose solution is dense."},
        {"feasible", fastcall(filter_method<feasible_samples>), METH_FASTCALL | METH_KEYWORDS,
         FORVELA_FILTER_DOC("feasible", "Return a Sampleset with only feasible solutions.",
                            "A SampleSet object with only feasible solutions.")},
        {"infeasible", fastcall(filter_method<infeasible_samples>), METH_FASTCALL | METH_KEYWORDS,
         FORVELA_FILTER_DOC("infeasible", "Return a Sampleset with only infeasible solutions.",
                            "A SampleSet object with only infeasible solutions.")},
        {"lowest", fastcall(filter_method<lowest_samples>), METH_FASTCALL | METH_KEYWORDS,
         FORVELA_FILTER_DOC("lowest",
                            "Return a Sampleset with feasible solutions which has the lowest objective.",
                            "A SampleSet object with the feasible solutions of the lowest objective.")},
        {"_json_length_bound", json_length_bound, METH_O,
         "_json_length_bound($self, within, /)\n--\n\n"
         "The length in bytes of the UTF-8 text to_json writes, as to_json counts it to tell whether the\n"
         "text is within `within` bytes (it refuses a text past 2**31 - 2**27: orjson's output longer than\n"
         "about 2**31 - 2**24 bytes corrupts its heap). Each number of the record and the evaluation is\n"
         "counted at the longest text of its type, and where that passes `within`, as orjson writes it,\n"
         "array by array, until the count is within it. The metadata is bounded by a walk, coarsely (each\n"
         "item at the longest text of its kind), and where that passes `within`, tightly (as orjson writes\n"
         "it); where the count still passes `within` but the metadata's bound does not, the metadata's\n"
         "text is written alone and its length counted. For a `within` of 0, the count is the length of\n"
         "the rest of the text and the metadata's tight bound."},
        {"_plain_metadata_text", plain_metadata_text_of, METH_O,
         "_plain_metadata_text($self, within, /)\n--\n\n"
         "The metadata's text, in bytes, as to_json writes it itself where the metadata is made of plain\n"
         "JSON values and its text is within `within` bytes, or None where to_json leaves the metadata\n"
         "to orjson."},
        {"is_dense", solution_kind_method<Self, record_of, true>, METH_NOARGS, kIsDenseDoc},
        {"is_sparse", solution_kind_method<Self, record_of, false>, METH_NOARGS, kIsSparseDoc},
        {"get_backend_calculation_time", get_backend_calculation_time, METH_NOARGS,
         "get_backend_calculation_time($self)\n--\n\n"
         "Return report of the calculation time of the Skyvane backends.\n"
         "\n"
         "Returns:\n"
         "    dict: The elapsed seconds of each root span, nested by the spans' parents."},
    },
    {
        {"record", RecordPart::get, RecordPart::set, kRecordDoc, nullptr},
        {"evaluation", EvaluationPart::get, EvaluationPart::set, kEvaluationDoc, nullptr},
        {"measuring_time", MeasuringTimePart::get, MeasuringTimePart::set, nullptr, nullptr},
        {"metadata", get_metadata, set_metadata, nullptr, nullptr},
    },
    {
        {Py_tp_new, reinterpret_cast<void*>(sample_set_new)},
        {Py_tp_str, reinterpret_cast<void*>(text)},
        {Py_tp_repr, reinterpret_cast<void*>(text)},
        {Py_tp_richcompare, reinterpret_cast<void*>(richcompare)},
        {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(clear)},
    },
};

ClassDef kClass{
    .name = "SampleSet",
    .signature = "(record, evaluation, measuring_time, metadata=None)",
    .doc =
        "A class for representing a sample set.\n"
        "\n"
        "A sample set holds the result of one solve: the sampled solutions, their evaluation, the measured\n"
        "times and a dict of metadata. The metadata dict is shared, not copied: every sample set derived\n"
        "from this one holds the same dict. Every other attribute is copied at each read: hold\n"
        "`sample_set.record.solution` in a variable before looking up many variables in it.\n"
        "\n"
        "Attributes:\n"
        "    record (Record): The solutions and the number of occurrences of each sample.\n"
        "    evaluation (Evaluation): The evaluation of each sample.\n"
        "    measuring_time (MeasuringTime): The measured times.\n"
        "    metadata (dict): The metadata of the solve.",
    .basicsize = object_size<Self>(),
    .dealloc = dealloc,
    .groups = {&kItems},
    .flags = Py_TPFLAGS_HAVE_GC,
};

const bool registered = register_class(kId, &kClass);

}  // namespace

}  // namespace forvela::py
