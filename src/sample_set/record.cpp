/*
 * Implements the Record operations: exact comparison, a Python-like text display, the check that
 * dense shapes survive JSON lists, and conversion between dense and coordinate-form samples. Each
 * public function first picks the solution's variant alternative, then runs a per-sample helper
 * over the name-ordered map, so results and error messages follow name order, then sample order.
 * Both conversion directions use row-major order, where the last axis varies fastest. Error
 * messages name samples with sample_name, which builds on entry_name from sample_lengths.
 */
#include "sample_set/record.hpp"

#include "model/memory.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "model/number_text.hpp"
#include "sample_set/sample_lengths.hpp"

namespace forvela {

namespace {

// ---- equality ----

bool dense_arrays_equal(const DenseArray& a, const DenseArray& b) {
    // Element-wise ==, so a sample holding NaN never equals even itself, while 0.0 and -0.0
    // compare equal.
    return a.shape == b.shape && std::ranges::equal(a.data, b.data);  // IEEE ==
}

// The coordinate lists compare as plain integers; only the values use IEEE equality.
bool coo_equal(const CooFormat& a, const CooFormat& b) {
    return a.non_zero_indices == b.non_zero_indices &&
           std::ranges::equal(a.non_zero_values, b.non_zero_values) && a.shape == b.shape;
}

template <class Sample, class Equal>
bool sample_maps_equal(const SampleMap<Sample>& a, const SampleMap<Sample>& b, Equal&& equal) {
    // Equal sizes let the loops below advance j in step with i without testing j's end; both maps
    // are name-ordered, so entries pair by position.
    if (a.size() != b.size()) return false;
    // Names and sample counts of every variable are checked before any sample contents, so a
    // structural difference is found without comparing element data.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.size() != j->second.size()) return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (!std::ranges::equal(i->second, j->second, equal)) return false;
    }
    return true;
}

// ---- text form ----

void append_index_list(std::string& out, std::span<const std::uint64_t> list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        append_unsigned(out, list[i]);
    }
    out += ']';
}

// "()", "(a,)" or "(a, b)": a Python tuple of the items.
template <class Items, class Append>
void append_tuple(std::string& out, const Items& items, Append&& append) {
    out += '(';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        append(items[i]);
    }
    // A single item needs the trailing comma to read as a tuple: (4,).
    if (items.size() == 1) out += ',';
    out += ')';
}

// "solution['x'][1]": sample `sample` of the variable `name` in messages.
std::string sample_name(std::string_view name, std::size_t sample) {
    // For name "x" and sample 1 this gives solution['x'][1].
    std::string s = entry_name("solution", name);
    s += '[';
    append_unsigned(s, sample);
    s += ']';
    return s;
}

// Writes (indices, values, shape), e.g. (([0, 1], [2, 0]), [v0, v1], (3, 3)) for two values in a 3
// by 3 array.
void display_coo(std::string& out, const CooFormat& entry) {
    out += '(';
    append_tuple(out, entry.non_zero_indices,
                 [&](const std::vector<std::uint64_t>& list) { append_index_list(out, list); });
    out += ", [";
    for (std::size_t i = 0; i < entry.non_zero_values.size(); ++i) {
        if (i) out += ", ";
        append_fraction_float(out, entry.non_zero_values[i]);
    }
    out += "], ";
    append_tuple(out, entry.shape, [&](std::uint64_t n) { append_unsigned(out, n); });
    out += ')';
}

// A large array shows at most this many entries per axis, counted from the
// last axis: the last two axes 11, every other 6.
constexpr std::size_t kSummaryThreshold = 500;

// State shared by one recursive display: the array, its row-major strides, and whether it is large
// enough to elide items.
struct DenseView {
    const DenseArray& array;
    std::vector<std::uint64_t> strides;  // in elements
    bool summarize;
};

// Writes the nested list of `axis`, whose first element is at `offset` in data. When cut, half the
// limit (5 or 3, by integer division) is shown from each end around "...": a summarized last axis
// of length 20 shows items 0 to 4, ..., 15 to 19.
void display_axis(std::string& out, const DenseView& v, std::size_t axis, std::uint64_t offset) {
    const std::size_t ndim = v.array.shape.size();
    const std::uint64_t length = v.array.shape[axis];
    const bool last = axis + 1 == ndim;
    const std::uint64_t limit = ndim - axis <= 2 ? 11 : 6;
    const bool cut = v.summarize && limit < length;
    const std::uint64_t half = limit / 2;

    auto separator = [&] {
        if (last) {
            out += ", ";
            return;
        }
        // Between sub-lists: a line break, one extra blank line per axis below the next one, then
        // axis + 1 spaces so the next '[' lines up under the previous one.
        out += ",\n";
        out.append(ndim - axis - 2, '\n');
        out.append(axis + 1, ' ');
    };
    // Leaf items print the element; inner items recurse with the offset moved by i strides of this
    // axis.
    auto item = [&](std::uint64_t i) {
        if (last)
            append_plain_float(out, v.array.data[offset + i]);
        else
            display_axis(out, v, axis + 1, offset + i * v.strides[axis]);
    };

    out += '[';
    if (!cut) {
        for (std::uint64_t i = 0; i < length; ++i) {
            if (i) separator();
            item(i);
        }
    } else {
        for (std::uint64_t i = 0; i < half; ++i) {
            if (i) separator();
            item(i);
        }
        if (half) separator();
        out += "...";
        // Starting at length - half shows as many items at the end as at the start.
        for (std::uint64_t i = length - half; i < length; ++i) {
            separator();
            item(i);
        }
    }
    out += ']';
}

void display_dense(std::string& out, const DenseArray& a) {
    const std::size_t ndim = a.shape.size();
    // A shape without axes is one element, written as a bare number; with no data it prints 0.0.
    if (ndim == 0) {
        append_plain_float(out, a.data.empty() ? 0.0 : a.data.front());
        return;
    }
    // Axes but no elements print only the brackets, one pair per axis: shape (2, 0) gives [[]].
    if (a.data.empty()) {
        out.append(ndim, '[');
        out.append(ndim, ']');
        return;
    }
    // Summarizing is decided once from the total element count; each axis then applies its own
    // limit.
    DenseView v{a, std::vector<std::uint64_t>(ndim, 1), a.data.size() >= kSummaryThreshold};
    // Row-major strides built from the last axis inward: shape (2, 3, 4) gives (12, 4, 1).
    for (std::size_t k = ndim - 1; k > 0; --k) v.strides[k - 1] = v.strides[k] * a.shape[k];
    display_axis(out, v, 0, 0);
}

// Writes {'name': [sample, ...], ...} in name order; names go between single quotes as they are.
template <class Sample, class Display>
void display_solution(std::string& out, const SampleMap<Sample>& map, Display&& display) {
    out += '{';
    bool first = true;
    for (const auto& [name, samples] : map) {
        if (!first) out += ", ";
        first = false;
        out += '\'';
        out += name;
        out += "': [";
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i) out += ", ";
            display(out, samples[i]);
        }
        out += ']';
    }
    out += '}';
}

}  // namespace

bool records_equal(const Record& a, const Record& b) {
    // Checking the alternative first makes both std::get calls below match what each variant
    // holds.
    if (a.solution.index() != b.solution.index()) return false;
    const bool same = is_dense(a) ? sample_maps_equal(std::get<DenseSolution>(a.solution),
                                                      std::get<DenseSolution>(b.solution), dense_arrays_equal)
                                  : sample_maps_equal(std::get<SparseSolution>(a.solution),
                                                      std::get<SparseSolution>(b.solution), coo_equal);
    // The occurrence counts must also match, element by element and in order.
    return same && a.num_occurrences == b.num_occurrences;
}

void record_display(std::string& out, const Record& r) {
    out += "Record(solution=";
    if (is_dense(r))
        display_solution(out, std::get<DenseSolution>(r.solution), display_dense);
    else
        display_solution(out, std::get<SparseSolution>(r.solution), display_coo);
    out += ", num_occurrences=";
    append_index_list(out, r.num_occurrences);
    out += ')';
}

namespace {

// A shape whose nested lists are also a sparse entry: [[], [], []].
bool lists_read_as_entry(const DenseArray& a) {
    return a.shape.size() == 2 && a.shape[0] == 3 && a.shape[1] == 0;
}

// Builds the ValueError "solution['x'][0] has shape [0, 3]" followed by `why` and the note on
// Record.to_json.
std::unexpected<Error> lost_shape(const std::string& name, std::size_t i, const DenseArray& a,
                                  const char* why) {
    std::string message = sample_name(name, i);
    message += " has shape ";
    append_index_list(message, a.shape);
    message += why;
    message += " (Record.to_json keeps its shape)";
    return fail(ErrorKind::ValueError, std::move(message));
}

}  // namespace

Result<void> dense_shapes_survive_lists(const Record& r) {
    const auto* dense = std::get_if<DenseSolution>(&r.solution);
    // A sparse record has no dense shapes to lose.
    if (!dense) return {};
    // The variable that names the error when every sample has shape (3, 0): the first one with any
    // samples.
    const std::pair<const std::string, std::vector<DenseArray>>* first = nullptr;
    bool every_entry = true;
    for (const auto& variable : *dense) {
        const auto& [name, arrays] = variable;
        if (!first && !arrays.empty()) first = &variable;
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            const auto& shape = arrays[i].shape;
            // Stays true only while every sample seen, across all variables, has shape (3, 0).
            every_entry = every_entry && lists_read_as_entry(arrays[i]);
            // A zero before the last axis, as in (0, 3) or (2, 0, 5), fails at once; a zero only
            // in the last axis, as in (1, 0), passes.
            if (shape.size() >= 2 && std::find(shape.begin(), shape.end() - 1, 0) != shape.end() - 1)
                return lost_shape(
                    name, i, arrays[i],
                    ": an array whose empty axis is not its last cannot be written as JSON lists");
        }
    }
    // Needs at least one sample, so a dense solution without samples passes.
    if (first && every_entry)
        return lost_shape(
            first->first, 0, first->second[0],
            ", and so does every sample: the lists [[], [], []] of such a solution would read back as "
            "sparse entries");
    return {};
}

// ---- dense and sparse conversion ----

Result<std::uint64_t> dense_element_count(std::span<const std::uint64_t> shape) {
    constexpr std::uint64_t kMaxSize = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t product = 1;
    bool empty = false;
    for (std::uint64_t d : shape) {
        // Zero axes are skipped so the non-zero lengths are still checked; the count becomes 0
        // only at the end.
        if (d == 0) {
            empty = true;
            continue;
        }
        // Fails when the multiplication overflows 64 bits or the product exceeds the signed
        // maximum.
        if (__builtin_mul_overflow(product, d, &product) || product > kMaxSize)
            return fail(ErrorKind::MemoryError,
                        "ndarray: Shape too large, product of non-zero axis lengths overflows isize");
    }
    // The bytes must fit a signed size as well, also for an empty array:
    // NumPy refuses a shape whose non-zero lengths it could not address.
    if (product > kMaxSize / sizeof(double)) return fail(ErrorKind::MemoryError, "capacity overflow");
    // A shape without axes keeps product 1, one element. The byte check above runs even when an
    // axis is zero: (0, 2^60) is refused while (0, 2^59) returns 0.
    return empty ? 0 : product;
}

namespace {

// Whether every index list of the entry holds one coordinate per value;
// else a ValueError naming the sample and the first list that does not.
Result<void> coo_lengths_agree(const CooFormat& entry, std::string_view name, std::size_t sample) {
    const auto& lists = entry.non_zero_indices;
    const std::size_t values = entry.non_zero_values.size();
    const auto odd = std::ranges::find_if(lists, [&](const auto& list) { return list.size() != values; });
    if (odd == lists.end()) return {};
    std::string list = sample_name(name, sample);
    list += ": non_zero_indices[";
    append_unsigned(list, static_cast<std::size_t>(odd - lists.begin()));
    list += ']';
    return length_mismatch(list, odd->size(), "non_zero_values", values);
}

}  // namespace

Result<DenseArray> coo_to_dense_array(const CooFormat& entry, std::string_view name, std::size_t sample) {
    // Checking lengths first keeps lists[k][j] below in range for every value j.
    FV_TRY(coo_lengths_agree(entry, name, sample));
    const std::size_t ndim = entry.shape.size();
    if (ndim > kMaxAxes) {
        std::string message = "unexpected dimensionality: an array has at most 32 axes, but the shape has ";
        append_unsigned(message, ndim);
        return fail(ErrorKind::ValueError, std::move(message));
    }
    FV_ASSIGN_OR_RETURN(std::uint64_t count, dense_element_count(entry.shape));
    DenseArray array;
    array.shape = entry.shape;
    try {
        // A count too large for memory becomes bad_alloc, so it and a failing assign give the same
        // MemoryError.
        if (!fits_in_memory(count, sizeof(double))) throw std::bad_alloc();
        array.data.assign(static_cast<std::size_t>(count), 0.0);
    } catch (const std::bad_alloc&) {
        std::string message = "cannot allocate an array of ";
        append_unsigned(message, count);
        message += " elements";
        return fail(ErrorKind::MemoryError, std::move(message));
    }
    std::vector<std::uint64_t> strides(ndim, 1);
    for (std::size_t k = ndim; k > 1; --k) strides[k - 2] = strides[k - 1] * entry.shape[k - 1];

    const auto& lists = entry.non_zero_indices;
    std::vector<std::uint64_t> coordinates(lists.size());
    for (std::size_t j = 0; j < entry.non_zero_values.size(); ++j) {
        for (std::size_t k = 0; k < lists.size(); ++k) coordinates[k] = lists[k][j];
        // A number of lists other than the axis count fails at the first value; an entry without
        // values still converts to zeros.
        bool fits = coordinates.size() == ndim;
        std::uint64_t offset = 0;
        for (std::size_t k = 0; fits && k < ndim; ++k) {
            // The loop stops at the first coordinate not below its axis length, and the offset is
            // then never used. Shape (2, 3) with coordinates (1, 2) gives offset 1*3 + 2 = 5.
            fits = coordinates[k] < entry.shape[k];
            offset += coordinates[k] * strides[k];
        }
        if (!fits) {
            std::string message = "Failed to get a mutable reference to the array at ";
            append_index_list(message, coordinates);
            message += ". This might be caused by the shape mismatch. shape: ";
            append_index_list(message, entry.shape);
            return fail(ErrorKind::IndexError, std::move(message));
        }
        // A later value at the same coordinates overwrites an earlier one.
        array.data[static_cast<std::size_t>(offset)] = entry.non_zero_values[j];
    }
    return array;
}

CooFormat dense_array_to_coo(const DenseArray& array) {
    const std::size_t ndim = array.shape.size();
    CooFormat entry;
    entry.shape = array.shape;
    entry.non_zero_indices.resize(ndim);
    std::size_t stored = 0;
    // Counting first lets every list reserve its final size; NaN counts as non-zero, while -0.0
    // equals 0.0 and is dropped.
    for (double x : array.data) stored += x != 0.0;
    entry.non_zero_values.reserve(stored);
    for (auto& list : entry.non_zero_indices) list.reserve(stored);
    // The coordinates of element i, advanced with the last axis fastest.
    std::vector<std::uint64_t> at(ndim, 0);
    for (std::size_t i = 0; i < array.data.size(); ++i) {
        const double x = array.data[i];
        if (x != 0.0) {
            // One coordinate per axis for each stored value keeps every list as long as the
            // values.
            for (std::size_t k = 0; k < ndim; ++k) entry.non_zero_indices[k].push_back(at[k]);
            entry.non_zero_values.push_back(x);
        }
        // Odometer step: bump the last axis and carry into earlier ones when it reaches its
        // length; shape (2, 3) runs (0,0), (0,1), (0,2), (1,0).
        for (std::size_t k = ndim; k > 0; --k) {
            if (++at[k - 1] < array.shape[k - 1]) break;
            at[k - 1] = 0;
        }
    }
    return entry;
}

Result<Record> record_to_dense(const Record& r) {
    // The sample count check runs before the dense case returns, so mismatched list lengths fail
    // for either kind.
    FV_TRY(record_sample_count(r));
    if (is_dense(r)) return r;
    DenseSolution dense;
    for (const auto& [name, entries] : std::get<SparseSolution>(r.solution)) {
        std::vector<DenseArray> arrays;
        arrays.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            FV_ASSIGN_OR_RETURN(DenseArray a, coo_to_dense_array(entries[i], name, i));
            arrays.push_back(std::move(a));
        }
        dense.emplace(name, std::move(arrays));
    }
    return Record{std::move(dense), r.num_occurrences};
}

Record record_to_sparse(const Record& r) {
    // Unlike record_to_dense, no list lengths are checked here, and a sparse record comes back as
    // a copy.
    if (!is_dense(r)) return r;
    SparseSolution sparse;
    for (const auto& [name, arrays] : std::get<DenseSolution>(r.solution)) {
        std::vector<CooFormat> entries;
        entries.reserve(arrays.size());
        for (const DenseArray& a : arrays) entries.push_back(dense_array_to_coo(a));
        sparse.emplace(name, std::move(entries));
    }
    return Record{std::move(sparse), r.num_occurrences};
}

}  // namespace forvela
