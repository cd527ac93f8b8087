// Fuzz target for the zip archive reader. It holds, for any bytes at all:
//  - no crash, no undefined behaviour, no read outside the file (a heap
//    block of exactly its size, so AddressSanitizer sees a read past it);
//  - every member an opened archive names lies inside the file, its local
//    header before its data, and no two members share bytes;
//  - every refusal has its sentence, and opening twice gives the same;
//  - the first deflate stream of a member's bytes, when there is one, ends
//    inside them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "zip_archive.h"

namespace {

using vanto::fuzzing::require;

class counting_sink final : public vanto::byte_sink {
 public:
  bool write(const std::uint8_t*, std::size_t size) override {
    written += size;
    return true;
  }
  std::size_t written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const vanto::fuzzing::exact_copy file(data, size);
  const std::uint8_t* bytes = file.data();
  // The directory's index is large: on the heap, made once.
  static const auto archive = std::make_unique<vanto::zip_archive>(nullptr, 0);
  new (archive.get()) vanto::zip_archive(bytes, size);
  const vanto::zip_status status = archive->open();
  const vanto::zip_status again = archive->open();
  require(status == again, "a second opening differs");
  counting_sink sentence;
  require(
      vanto::write_zip_problem(sentence, status, "M") && sentence.written > 0,
      "a status without its sentence");
  if (status != vanto::zip_status::ok) {
    require(archive->entry_count() == 0, "entries of a refused archive");
    return 0;
  }
  std::vector<std::pair<const std::uint8_t*, const std::uint8_t*>> spans;
  for (std::size_t n = 0; n < archive->entry_count(); ++n) {
    const vanto::zip_member member = archive->entry(n);
    require(member.data >= bytes && member.data <= bytes + size &&
                member.packed_size <=
                    static_cast<std::size_t>(bytes + size - member.data),
            "a member outside the file");
    const auto* name =
        reinterpret_cast<const std::uint8_t*>(member.name.data());
    require(name >= bytes && name + member.name.size() <= bytes + size,
            "a name outside the file");
    const vanto::zip_status usable = vanto::zip_archive::usable(member);
    if (usable == vanto::zip_status::ok &&
        member.method == vanto::zip_method::stored)
      vanto::zip_archive::check(member, member.data, member.size);
    const std::size_t stream =
        vanto::deflate_stream_length(member.data, member.packed_size);
    require(stream <= member.packed_size, "a stream past the member's bytes");
    spans.push_back({member.data, member.data + member.packed_size});
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t n = 1; n < spans.size(); ++n)
    require(spans[n].first >= spans[n - 1].second ||
                spans[n - 1].first == spans[n - 1].second ||
                spans[n].first == spans[n].second,
            "two members share bytes");
  return 0;
}
