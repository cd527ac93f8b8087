// The coding of Teledisk 2.x's advanced form, as its reader and a writer
// must share it: LZSS over a 4 KiB window whose literals and copy lengths
// are coded by an adaptive Huffman tree, and the high six bits of a copy's
// position by a fixed code. Freestanding: the tree is a few fixed tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vanto {

inline constexpr std::size_t td0_window_size = 4096;
inline constexpr std::size_t td0_lookahead = 60;  // the longest copy
inline constexpr std::size_t td0_shortest_copy = 3;

// The fixed code of a position's high six bits, in groups of equal length
// from the highest values down: 16 values of 8 bits from F0H, 24 of 7 from
// C0H, 12 of 6 from 90H, 8 of 5 from 50H, 3 of 4 from 20H and 1 of 3,
// each code read as the first bits of a byte.
struct td0_position_group {
  unsigned first_value, first_byte, length;
};
inline constexpr td0_position_group td0_position_groups[] = {
    {48, 0xF0, 8}, {24, 0xC0, 7}, {12, 0x90, 6},
    {4, 0x50, 5},  {1, 0x20, 4},  {0, 0x00, 3}};

// The adaptive tree: every symbol starts with a count of one, each one
// coded counts once more, the nodes stay ordered by count, and when the
// root's count reaches 8000H every count is halved and the tree built anew.
// Symbols 0-255 are literals, 256 up the lengths of copies.
class td0_huffman_tree {
 public:
  static constexpr std::size_t symbols =
      256 + td0_lookahead - td0_shortest_copy + 1;
  static constexpr std::size_t nodes = symbols * 2 - 1;
  static constexpr std::size_t root = nodes - 1;

  void start() {
    for (std::size_t i = 0; i < symbols; ++i) {
      frequency_[i] = 1;
      child_[i] = static_cast<std::uint16_t>(i + nodes);
      parent_[i + nodes] = static_cast<std::uint16_t>(i);
    }
    for (std::size_t i = 0, j = symbols; j <= root; i += 2, ++j) {
      frequency_[j] =
          static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
      child_[j] = static_cast<std::uint16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<std::uint16_t>(j);
    }
    frequency_[nodes] = 0xFFFF;  // a count no node reaches, ends the search
    parent_[root] = 0;
  }

  // A node's first child (its second follows it), or, at nodes and up, the
  // leaf of symbol `child - nodes`.
  std::size_t child(std::size_t node) const { return child_[node]; }
  std::size_t parent(std::size_t node) const { return parent_[node]; }
  // The node that holds `symbol`'s leaf.
  std::size_t node_of(std::size_t symbol) const {
    return parent_[symbol + nodes];
  }

  // Counts one more of `symbol`, keeping the nodes ordered by count.
  void count(std::size_t symbol) {
    if (frequency_[root] == most_frequent) rebuild();
    std::size_t c = parent_[symbol + nodes];
    do {
      const std::uint16_t k = ++frequency_[c];
      std::size_t l = c + 1;
      if (k > frequency_[l]) {
        while (k > frequency_[++l]) {
        }
        --l;
        frequency_[c] = frequency_[l];
        frequency_[l] = k;
        const std::size_t i = child_[c];
        parent_[i] = static_cast<std::uint16_t>(l);
        if (i < nodes) parent_[i + 1] = static_cast<std::uint16_t>(l);
        const std::size_t j = child_[l];
        child_[l] = static_cast<std::uint16_t>(i);
        parent_[j] = static_cast<std::uint16_t>(c);
        if (j < nodes) parent_[j + 1] = static_cast<std::uint16_t>(c);
        child_[c] = static_cast<std::uint16_t>(j);
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

 private:
  static constexpr std::uint16_t most_frequent = 0x8000;

  // Halves every leaf's count and builds the tree anew from them.
  void rebuild() {
    std::size_t j = 0;
    for (std::size_t i = 0; i < nodes; ++i)
      if (child_[i] >= nodes) {
        frequency_[j] = static_cast<std::uint16_t>((frequency_[i] + 1) / 2);
        child_[j] = child_[i];
        ++j;
      }
    for (std::size_t i = 0, joined = symbols; joined < nodes;
         i += 2, ++joined) {
      const std::uint16_t sum =
          static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
      std::size_t k = joined;
      while (sum < frequency_[k - 1]) --k;
      for (std::size_t m = joined; m > k; --m) {
        frequency_[m] = frequency_[m - 1];
        child_[m] = child_[m - 1];
      }
      frequency_[k] = sum;
      child_[k] = static_cast<std::uint16_t>(i);
    }
    for (std::size_t i = 0; i < nodes; ++i) {
      const std::size_t k = child_[i];
      if (k >= nodes)
        parent_[k] = static_cast<std::uint16_t>(i);
      else
        parent_[k] = parent_[k + 1] = static_cast<std::uint16_t>(i);
    }
  }

  std::uint16_t frequency_[nodes + 1] = {};
  std::uint16_t parent_[nodes + symbols] = {};
  std::uint16_t child_[nodes] = {};
};

}  // namespace vanto
