#include "model/expression/term_list.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

#include "model/expression/expression.hpp"

namespace forvela {

namespace {

// The items of a buffer. Its slots before `gap` hold no item: room to put
// terms before the first in place. Positions are the lists' own: the item at
// position p is in slot p + shift, and making room at the front moves the
// slots, not the positions. The buffer keeps where its first literal item
// stands (kNone where it holds none, kUnknown until asked after an edit): a
// sum's literal is looked for at every merge of two sums, so the answer is
// kept and moved along as items are added, never searched for again.
struct Items {
    static constexpr std::ptrdiff_t kNone = PTRDIFF_MAX;
    static constexpr std::ptrdiff_t kUnknown = PTRDIFF_MAX - 1;
    std::vector<Expression> v;
    std::size_t gap = 0;
    std::ptrdiff_t shift = 0;
    std::ptrdiff_t first_literal = kUnknown;
    explicit Items(std::vector<Expression> items) : v(std::move(items)) {}
    std::ptrdiff_t front() const { return static_cast<std::ptrdiff_t>(gap) - shift; }
    std::ptrdiff_t end() const { return static_cast<std::ptrdiff_t>(v.size()) - shift; }
    Expression* at(std::ptrdiff_t position) { return v.data() + (position + shift); }
};

using Buffer = Node<Items>;

Buffer* buffer(void* p) { return static_cast<Buffer*>(p); }

Buffer* new_buffer(std::vector<Expression> items) {
    return new Buffer(NodeKind::TermBuffer, std::move(items));
}

bool is_literal(const Expression& e) { return e.kind() == ExprKind::NumberLit; }

// An empty slot.
Expression no_item() { return Expression(NumericValue{}); }

// Room in front of the first item, as many slots as there are items (four at
// least), so that terms put there one by one cost amortised constant time.
void make_room_in_front(Items& b) {
    std::size_t live = b.v.size() - b.gap;
    std::size_t room = std::max<std::size_t>(live, 4);
    std::vector<Expression> v;
    v.reserve(room + live);
    v.resize(room, no_item());
    v.insert(v.end(), std::make_move_iterator(b.v.begin() + static_cast<std::ptrdiff_t>(b.gap)),
             std::make_move_iterator(b.v.end()));
    b.v = std::move(v);
    b.shift += static_cast<std::ptrdiff_t>(room) - static_cast<std::ptrdiff_t>(b.gap);
    b.gap = room;
}

}  // namespace

void destroy_term_buffer(NodeBase* n) noexcept { delete static_cast<Buffer*>(n); }

TermList::TermList() : count_(0) {}

TermList::TermList(std::vector<Expression> items) : count_(0) {
    if (items.size() <= kInline) {
        for (auto& t : items) std::construct_at(&inline_[count_++], std::move(t));
    } else {
        shared_ = Shared{new_buffer(std::move(items)), kWhole, nullptr, 0};
        count_ = kShared;
    }
}

TermList::TermList(std::span<Expression> items, Moved) : count_(0) {
    if (items.size() <= kInline) {
        for (Expression& t : items) std::construct_at(&inline_[count_++], std::move(t));
    } else {
        shared_ = Shared{new_buffer(std::vector<Expression>(std::make_move_iterator(items.begin()),
                                                            std::make_move_iterator(items.end()))),
                         kWhole, nullptr, 0};
        count_ = kShared;
    }
}

TermList::TermList(const TermList& o) : count_(0) {
    if (o.inline_mode()) {
        for (; count_ < o.count_; ++count_) std::construct_at(&inline_[count_], o.inline_[count_]);
        return;
    }
    shared_ = Shared{o.shared_.buf, o.items_len(), o.shared_.tail ? new Expression(*o.shared_.tail) : nullptr,
                     o.items_begin()};
    count_ = kShared;
    // Shared from now on: both lists name their runs.
    o.shared_.len = shared_.len;
    o.shared_.begin = shared_.begin;
    retain_node(buffer(shared_.buf));
}

TermList::TermList(TermList&& o) noexcept : count_(0) { take(o); }

TermList& TermList::operator=(TermList o) noexcept {
    reset();
    take(o);
    return *this;
}

TermList::~TermList() { reset(); }

void TermList::take(TermList& o) noexcept {
    if (o.inline_mode()) {
        for (; count_ < o.count_; ++count_) std::construct_at(&inline_[count_], std::move(o.inline_[count_]));
        o.reset();
        return;
    }
    shared_ = o.shared_;
    count_ = kShared;
    o.count_ = 0;  // the buffer and tail are ours now
}

void TermList::reset() noexcept {
    if (inline_mode()) {
        for (std::uint8_t i = 0; i < count_; ++i) std::destroy_at(&inline_[i]);
    } else {
        delete shared_.tail;
        release_node(buffer(shared_.buf));
    }
    count_ = 0;
}

void TermList::to_buffer() {
    std::vector<Expression> items;
    items.reserve(kInline + 1);
    // Both allocations come before the terms move: a failure leaves them inline.
    Buffer* b = new_buffer(std::move(items));
    for (std::uint8_t i = 0; i < count_; ++i) b->value.v.push_back(std::move(inline_[i]));
    reset();
    shared_ = Shared{b, kWhole, nullptr, 0};
    count_ = kShared;
}

std::vector<Expression>& TermList::items() const { return buffer(shared_.buf)->value.v; }

bool TermList::buffer_shared() const { return !inline_mode() && buffer(shared_.buf)->refs > 1; }

std::size_t TermList::items_len() const {
    if (shared_.len != kWhole) return shared_.len;
    const Items& b = buffer(shared_.buf)->value;
    return b.v.size() - b.gap;
}

std::ptrdiff_t TermList::items_begin() const {
    return shared_.len == kWhole ? buffer(shared_.buf)->value.front() : shared_.begin;
}

std::span<const Expression> TermList::buffered_items() const {
    return {buffer(shared_.buf)->value.at(items_begin()), items_len()};
}

const Expression& TermList::operator[](std::size_t i) const {
    if (inline_mode()) return inline_[i];
    std::size_t n = items_len();
    return i < n ? buffer(shared_.buf)->value.at(items_begin())[i] : *shared_.tail;
}

void TermList::own_items() {
    Items& old = buffer(shared_.buf)->value;
    std::ptrdiff_t begin = items_begin();
    std::size_t n = items_len();
    auto end = begin + static_cast<std::ptrdiff_t>(n);
    // The buffer's first literal is ours too when it stands in our run.
    std::ptrdiff_t first = old.first_literal;
    if (first != Items::kUnknown && first != Items::kNone)
        first = first < begin ? Items::kUnknown : first < end ? first - begin : Items::kNone;
    auto from = old.v.begin() + (begin + old.shift);
    if (buffer(shared_.buf)->refs == 1) {
        old.v.erase(from + static_cast<std::ptrdiff_t>(n), old.v.end());
        old.v.erase(old.v.begin(), from);
    } else {
        Buffer* own = new_buffer(std::vector<Expression>(from, from + static_cast<std::ptrdiff_t>(n)));
        release_node(buffer(shared_.buf));
        shared_.buf = own;
    }
    Items& b = buffer(shared_.buf)->value;
    b.gap = 0;
    b.shift = 0;
    b.first_literal = first;
    shared_.len = kWhole;
}

void TermList::join_tail() {
    if (!has_tail()) return;
    // The tail stays ours until it has joined the items.
    append(*shared_.tail);
    delete std::exchange(shared_.tail, nullptr);
}

void TermList::push_before_tail(Expression e) { append(e); }

void TermList::append(Expression& e) {
    if (inline_mode()) {
        if (count_ < kInline) {
            std::construct_at(&inline_[count_++], std::move(e));
            return;
        }
        to_buffer();
    }
    std::size_t n = items_len();
    // Another list appended past our end: our run is copied first.
    if (items_begin() + static_cast<std::ptrdiff_t>(n) != buffer(shared_.buf)->value.end()) own_items();
    // Our run ends at the buffer's end: append in place; lists that share
    // the buffer end before and never see this item. A push that cannot
    // grow the buffer changes nothing (nor moves `e`): the buffer names its
    // first literal only once the literal stands there.
    Items& b = buffer(shared_.buf)->value;
    const std::ptrdiff_t at = b.end();
    const bool first_literal = b.first_literal == Items::kNone && is_literal(e);
    b.v.push_back(std::move(e));
    if (first_literal) b.first_literal = at;
    if (shared_.len != kWhole) shared_.len = n + 1;
}

void TermList::push_front(Expression e) {
    if (inline_mode()) to_buffer();
    // Another list put items before ours, or a literal would stand before
    // the run of a list sharing the buffer: our run is copied first.
    if (items_begin() != buffer(shared_.buf)->value.front() ||
        (is_literal(e) && buffer(shared_.buf)->refs > 1))
        own_items();
    Items& b = buffer(shared_.buf)->value;
    if (b.gap == 0) make_room_in_front(b);
    --b.gap;
    bool literal = is_literal(e);
    b.v[b.gap] = std::move(e);
    if (literal && b.first_literal != Items::kUnknown) b.first_literal = b.front();
    if (shared_.len != kWhole) {
        --shared_.begin;
        ++shared_.len;
    }
}

void TermList::push_back(Expression e) {
    join_tail();
    push_before_tail(std::move(e));
}

void TermList::set_tail(Expression e) {
    if (inline_mode()) to_buffer();
    if (shared_.tail)
        *shared_.tail = std::move(e);
    else
        shared_.tail = new Expression(std::move(e));
}

void TermList::drop_tail() {
    if (inline_mode()) return;
    delete shared_.tail;
    shared_.tail = nullptr;
}

std::vector<Expression>& TermList::edit() {
    if (inline_mode()) to_buffer();
    join_tail();
    // A plain vector of our items alone: no list shares it, no room in front.
    if (shared_.len != kWhole || buffer(shared_.buf)->refs != 1 || buffer(shared_.buf)->value.gap != 0)
        own_items();
    buffer(shared_.buf)->value.first_literal = Items::kUnknown;  // the caller may change any item
    return items();
}

std::optional<std::size_t> TermList::first_literal() const {
    if (inline_mode()) {
        for (std::uint8_t k = 0; k < count_; ++k)
            if (is_literal(inline_[k])) return k;
        return std::nullopt;
    }
    Items& b = buffer(shared_.buf)->value;
    std::span<const Expression> run = buffered_items();
    auto search = [](std::span<const Expression> items) -> std::optional<std::size_t> {
        auto it = std::ranges::find_if(items, is_literal);
        if (it == items.end()) return std::nullopt;
        return static_cast<std::size_t>(it - items.begin());
    };
    if (b.first_literal == Items::kUnknown) {
        auto k = search({b.v.data() + b.gap, b.v.size() - b.gap});
        b.first_literal = k ? b.front() + static_cast<std::ptrdiff_t>(*k) : Items::kNone;
    }
    std::ptrdiff_t begin = items_begin();
    std::optional<std::size_t> found;
    if (b.first_literal < begin) {
        found = search(run);  // a literal put before our run by another list
    } else if (b.first_literal != Items::kNone &&
               b.first_literal - begin < static_cast<std::ptrdiff_t>(run.size())) {
        found = static_cast<std::size_t>(b.first_literal - begin);
    }
    if (found) return found;
    if (shared_.tail && is_literal(*shared_.tail)) return run.size();
    return std::nullopt;
}

std::vector<Expression> TermList::to_vector() const {
    std::vector<Expression> out;
    out.reserve(size());
    for (const auto& t : *this) out.push_back(t);
    return out;
}

}  // namespace forvela
