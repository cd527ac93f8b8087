/*
 * Tells the user what an input is when it is an archive or a disk image, by writing one sentence
 * to a sink. Archives are tried first, by structure alone; bytes that match none go to the disk
 * reader, which fills the caller's room. The sentence then names the disk's format and ends with
 * the outcome of opening it, so the directory is searched only after that.
 */
#include "input_identity.h"

#include "disk_identity.h"
#include "gzip_member.h"
#include "tar_archive.h"
#include "zip_archive.h"

namespace vanto {

namespace {

std::string_view kind_of(disk_format format) {
  switch (format) {
    case disk_format::dmk:
      return "a DMK disk image";
    case disk_format::jv1:
      return "a JV1 disk image";
    case disk_format::jv3:
      return "a JV3 disk image";
    case disk_format::imd:
      return "an IMD disk image";
    case disk_format::td0:
      return "a TD0 disk image";
    default:
      return "a raw sector dump of a disk";
  }
}

// What the page does with the disk: builds from its MODELA/III, lists its
// files, or says why it cannot.
bool write_disk_outcome(byte_sink& sink, identity_room& room,
                        const disk_problem& problem) {
  if (!problem.ok())
    return write_text(sink, "; the page (vanto.html) cannot read it: ") &&
           write_disk_problem(sink, problem);
  // Finding the entry is enough here: the file's extents and sectors are not read, so damage
  // inside it does not change this sentence.
  disk_file modela;
  if (room.directory.find("MODELA/III", modela))
    return write_text(sink,
                      "; the page (vanto.html) builds TRS80.ROM from the "
                      "MODELA/III file on it");
  return write_text(sink,
                    "; it holds no MODELA/III file, and the page (vanto.html) "
                    "lists the files it holds");
}

// An archive the page reads, by its structure: what it is, or nothing.
std::string_view archive_kind(const std::uint8_t* bytes, std::size_t size) {
  gzip_member gzip;
  // The magic alone does not settle it: the header must also parse. Nothing is inflated, so a
  // damaged stream still counts as gzip.
  if (starts_like_gzip(bytes, size) &&
      read_gzip(bytes, size, gzip) == gzip_status::ok)
    return "a gzip file";
  if (starts_like_tar(bytes, size)) return "a tar archive";
  if (starts_like_zip(bytes, size) &&
      zip_archive(bytes, size).open() == zip_status::ok)
    return "a zip archive";
  return {};
}

}  // namespace

bool write_identity_note(byte_sink& sink, const std::uint8_t* bytes,
                         std::size_t size, std::string_view input,
                         identity_room& room) {
  const std::string_view archive = archive_kind(bytes, size);
  if (!archive.empty())
    return write_text(sink, input) && write_text(sink, " is ") &&
           write_text(sink, archive) &&
           write_text(sink,
                      ", not a load module; the page (vanto.html) builds "
                      "TRS80.ROM from what it holds");
  disk_problem problem;
  // Returning here leaves the sink untouched. An image that is recognized but unreadable goes on,
  // with its reason in `problem`.
  if (!open_disk_file(bytes, size, room.disk, room.directory, problem))
    return false;
  return write_text(sink, input) && write_text(sink, " is ") &&
         write_text(sink, kind_of(room.disk.format())) &&
         write_text(sink, ", not a load module") &&
         write_disk_outcome(sink, room, problem);
}

}  // namespace vanto
