#include "journal.h"

#include "little_endian.h"

namespace vanto {

namespace {

constexpr std::uint8_t journal_mark[8] = {'V', 'A', 'N', 'T',
                                          'O', 'J', 'N', 'L'};
// The fields the sum covers: the earlier length, the device, the file ID.
constexpr std::size_t summed_fields = 3 * 8;
// The pieces in which TRS80.ROM and the journal's earlier bytes are read
// side by side.
constexpr std::size_t compare_piece = 4096;

void put_le64(std::uint8_t* at, std::uint64_t value) {
  for (std::size_t byte = 0; byte < 8; ++byte)
    at[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
}

// Exactly `size` bytes, or a failure (`failed` for a read that failed,
// `exists` for an end that came first).
file_status read_exactly(file_operations& files, file_role role,
                         std::uint8_t* into, std::size_t size) {
  while (size > 0) {
    std::size_t count = 0;
    const file_status read = files.read(role, into, size, count);
    if (read != file_status::ok) return file_status::failed;
    if (count == 0) return file_status::exists;
    into += count;
    size -= count;
  }
  return file_status::ok;
}

// The sum of the earlier bytes and of the image, the image left in `room`,
// and the trailer after them.
journal_verdict read_through(file_operations& files, file_role journal,
                             std::size_t earlier_length, std::uint8_t* room,
                             std::size_t room_size, journal_checksum& sum,
                             journal_trailer& trailer) {
  for (std::size_t left = earlier_length; left > 0;) {
    const std::size_t part = left < room_size ? left : room_size;
    const file_status read = read_exactly(files, journal, room, part);
    if (read != file_status::ok)
      return read == file_status::exists ? journal_verdict::cut_short
                                         : journal_verdict::unreadable;
    sum.add(room, part);
    left -= part;
  }
  file_status read = read_exactly(files, journal, room, rom_image_size);
  if (read == file_status::ok) {
    sum.add(room, rom_image_size);
    read = read_exactly(files, journal, trailer.data(), trailer.size());
  }
  if (read != file_status::ok)
    return read == file_status::exists ? journal_verdict::cut_short
                                       : journal_verdict::unreadable;
  return journal_verdict::torn;
}

// TRS80.ROM read side by side with the journal's earlier bytes, the image
// in `image`: whether each byte is the earlier file's or the image's there,
// and the length the rewrite's order allows. Setting a longer file's length
// can put the bytes it cuts off on the medium as zeros before the length
// itself (ntfs3 writes the last page of the image, its tail zeroed, first):
// once the whole image is in place, a run of zeros right after it is that
// rewrite's too.
journal_verdict compare_with_target(file_operations& files, file_role journal,
                                    std::size_t earlier_length,
                                    const std::uint8_t* image) {
  std::uint8_t now[compare_piece];
  std::uint8_t earlier[compare_piece];
  std::uint64_t at = 0;
  bool all_image = true;
  bool zeros_after_image = true;
  for (;;) {
    std::size_t count = 0;
    if (files.read(file_role::target, now, sizeof now, count) !=
        file_status::ok)
      return journal_verdict::unreadable;
    if (count == 0) break;
    const std::size_t of_earlier =
        at >= earlier_length ? 0
        : earlier_length - at < count
            ? static_cast<std::size_t>(earlier_length - at)
            : count;
    if (read_exactly(files, journal, earlier, of_earlier) != file_status::ok)
      return journal_verdict::unreadable;
    for (std::size_t byte = 0; byte < count; ++byte, ++at) {
      const bool imaged = at < rom_image_size && now[byte] == image[at];
      const bool kept = byte < of_earlier && now[byte] == earlier[byte];
      const bool beyond_image = at >= rom_image_size;
      zeros_after_image =
          zeros_after_image && (!beyond_image || now[byte] == 0);
      const bool cut_off = beyond_image && all_image && zeros_after_image;
      if (!imaged && !kept && !cut_off) return journal_verdict::stale;
      if (!beyond_image) all_image = all_image && imaged;
    }
  }
  if (all_image && at == rom_image_size) return journal_verdict::finished;
  // The image grows a shorter file as it is written; a longer one keeps its
  // length until the length is set, last.
  const bool length_allowed = earlier_length <= rom_image_size
                                  ? at >= earlier_length && at <= rom_image_size
                                  : at == earlier_length;
  return length_allowed ? journal_verdict::torn : journal_verdict::stale;
}

}  // namespace

void journal_checksum::add(const std::uint8_t* data, std::size_t size) {
  for (; size > 0 && filled_ != 0; --size) take(*data++);
  for (; size >= 8; size -= 8, data += 8)
    sum_ = (sum_ ^ read_le64(data)) * prime;
  for (; size > 0; --size) take(*data++);
}

std::uint64_t journal_checksum::value() const {
  return filled_ == 0 ? sum_ : (sum_ ^ word_) * prime;
}

void journal_checksum::take(std::uint8_t byte) {
  word_ |= std::uint64_t{byte} << (8 * filled_);
  if (++filled_ < 8) return;
  sum_ = (sum_ ^ word_) * prime;
  word_ = 0;
  filled_ = 0;
}

journal_trailer journal_trailer_of(std::uint64_t earlier_length,
                                   const file_facts& target,
                                   journal_checksum& sum) {
  journal_trailer trailer{};
  put_le64(trailer.data(), earlier_length);
  put_le64(trailer.data() + 8, target.device);
  put_le64(trailer.data() + 16, target.file_id);
  sum.add(trailer.data(), summed_fields);
  put_le64(trailer.data() + 24, sum.value());
  for (std::size_t at = 0; at < 8; ++at) trailer[32 + at] = journal_mark[at];
  return trailer;
}

// Nothing is read of a journal longer than one of this TRS80.ROM can be:
// its earlier file was no longer than TRS80.ROM is now, unless the rewrite
// finished and set the image's length.
journal_verdict judge_journal(file_operations& files, file_role journal,
                              std::uint64_t size, std::uint8_t* room,
                              std::size_t room_size,
                              std::size_t& earlier_length) {
  if (size < journal_size_of(0) ||
      size - journal_size_of(0) > std::size_t{0} - 1)
    return journal_verdict::cut_short;
  earlier_length = static_cast<std::size_t>(size - journal_size_of(0));
  file_facts target;
  if (files.look_at(file_role::target, target) != file_status::ok)
    return journal_verdict::unreadable;
  if (!target.regular ||
      (earlier_length > target.size && target.size != rom_image_size))
    return journal_verdict::stale;
  journal_checksum sum;
  journal_trailer trailer{};
  if (files.rewind(journal) != file_status::ok)
    return journal_verdict::unreadable;
  const journal_verdict read = read_through(files, journal, earlier_length,
                                            room, room_size, sum, trailer);
  if (read != journal_verdict::torn) return read;
  file_facts named;
  named.device = read_le64(trailer.data() + 8);
  named.file_id = read_le64(trailer.data() + 16);
  if (journal_trailer_of(earlier_length, named, sum) != trailer)
    return journal_verdict::cut_short;
  if (named.device != target.device || named.file_id != target.file_id)
    return journal_verdict::stale;
  if (files.rewind(journal) != file_status::ok ||
      files.rewind(file_role::target) != file_status::ok)
    return journal_verdict::unreadable;
  return compare_with_target(files, journal, earlier_length, room);
}

bool put_journal_back(file_operations& files, file_role journal,
                      std::size_t earlier_length, std::uint8_t* room,
                      std::size_t room_size) {
  if (files.rewind(journal) != file_status::ok ||
      files.rewind(file_role::target) != file_status::ok)
    return false;
  for (std::size_t left = earlier_length; left > 0;) {
    const std::size_t part = left < room_size ? left : room_size;
    if (read_exactly(files, journal, room, part) != file_status::ok ||
        files.write(file_role::target, room, part) != file_status::ok)
      return false;
    left -= part;
  }
  return files.set_length(file_role::target, earlier_length) ==
             file_status::ok &&
         files.sync_and_name(file_role::target) == file_status::ok;
}

}  // namespace vanto
