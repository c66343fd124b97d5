// A string of fixed capacity: assignment, append and insertion beyond the
// capacity are cut at the capacity, as the station's texts always were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace skedola {

// Holds a text in an array inside the object, with its length in one byte, so it never allocates;
// that byte is why Capacity stops at 255. Every change goes through assign, append, insert, erase,
// pop_back or clear, which keep the length within the capacity and drop what does not fit without
// telling the caller. Bytes past the length are leftovers and no terminator is kept, so readers go
// through view() or str().
template <std::size_t Capacity>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255);

 public:
  ShortString() = default;
  ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  ShortString(const char* text) { assign(text); }       // NOLINT

  static constexpr std::size_t capacity() { return Capacity; }
  std::size_t size() const { return length_; }
  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }

  void clear() { length_ = 0; }
  void assign(std::string_view text) {
    // Copied front to back, so a text that views a later part of this same string is read before
    // it is overwritten.
    length_ = static_cast<std::uint8_t>(text.size() < Capacity ? text.size() : Capacity);
    for (std::size_t i = 0; i < length_; ++i) data_[i] = text[i];
  }
  ShortString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ShortString& operator=(const char* text) {
    assign(text);
    return *this;
  }
  // Takes a string of another capacity and cuts it to this one: "ABCDEF" into a capacity of 4
  // leaves "ABCD".
  template <std::size_t Other>
  ShortString& operator=(const ShortString<Other>& other) {
    assign(other.view());
    return *this;
  }
  void append(std::string_view text) {
    for (char c : text) {
      if (length_ >= Capacity) return;
      data_[length_++] = c;
    }
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  ShortString& operator+=(std::string_view text) {
    append(text);
    return *this;
  }
  ShortString& operator+=(char c) {
    push_back(c);
    return *this;
  }
  // Insert at 0-based position; what falls beyond the capacity is lost.
  void insert(std::size_t pos, std::string_view text) {
    if (pos > length_) pos = length_;
    // Built in a second array, so text may be a view of this same string. With capacity 5,
    // inserting "xy" at 1 into "ABCD" gives "AxyBC".
    std::array<char, Capacity> out{};
    std::size_t n = 0;
    auto put = [&](char c) {
      if (n < Capacity) out[n++] = c;
    };
    for (std::size_t i = 0; i < pos; ++i) put(data_[i]);
    for (char c : text) put(c);
    for (std::size_t i = pos; i < length_; ++i) put(data_[i]);
    data_ = out;
    length_ = static_cast<std::uint8_t>(n);
  }
  // Remove count characters from 0-based position.
  void erase(std::size_t pos, std::size_t count = 1) {
    if (pos >= length_) return;
    // Limiting count first keeps pos + count inside the text, even for a huge count that means "to
    // the end".
    if (count > length_ - pos) count = length_ - pos;
    // One move: the queue's front goes every character sent.
    std::memmove(data_.data() + pos, data_.data() + pos + count, length_ - pos - count);
    length_ = static_cast<std::uint8_t>(length_ - count);
  }
  void pop_back() {
    if (length_ > 0) --length_;
  }

  char operator[](std::size_t i) const { return data_[i]; }
  // The caller keeps i below size(); writing through the reference does not lengthen the string.
  char& operator[](std::size_t i) { return data_[i]; }
  char front() const { return data_[0]; }
  char back() const { return data_[length_ - 1]; }
  // The view points into this object: it must not outlive it, and later changes show through it.
  std::string_view view() const { return std::string_view(data_.data(), length_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  std::array<char, Capacity> data_{};
  std::uint8_t length_ = 0;
};

}  // namespace skedola
