#include "command_driver.h"

#include <exception>
#include <filesystem>

#include "load_module.h"
#include "name_matching.h"
#include "rom_image.h"

namespace vanto {

namespace {

std::filesystem::path file_beside_program(file_system& files,
                                          const program_location& where,
                                          std::string_view base_name,
                                          std::string_view extension) {
  return match_dos_name(files, make_file_path(where.drive, where.directory,
                                              base_name, extension));
}

// Decodes the input into a fresh image and writes it out; says which of the
// two streams failed, if one did.
run_outcome convert(std::FILE* input, std::FILE* output) {
  rom_image image{};
  if (load_records(input, image) == load_outcome::read_error)
    return run_outcome::input_unreadable;
  set_fixed_bytes(image);
  return write_rom_image(output, image) ? run_outcome::built
                                        : run_outcome::output_unwritable;
}

bool write_text(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool write_report(std::FILE* report, run_outcome outcome) {
  const bool written = write_text(report, banner) &&
                       write_text(report, status_message(outcome)) &&
                       write_text(report, "\n");
  return std::fflush(report) == 0 && written && !std::ferror(report);
}

}  // namespace

std::string_view status_message(run_outcome outcome) {
  switch (outcome) {
    case run_outcome::built:
      return "\nROM image sucessfully built. TRS80.ROM created.";
    case run_outcome::input_not_found:
      return "\nSystem was unable to locate MODELA/III to make ROM image. "
             "Program terminated\n";
    case run_outcome::output_not_created:
      return "\nSystem was unable to create TRS80.ROM to make ROM image. "
             "Program terminated\n";
    case run_outcome::input_unreadable:
      return "\nSystem was unable to read MODELA/III to make ROM image. "
             "Program terminated\n";
    case run_outcome::output_unwritable:
      return "\nSystem was unable to write TRS80.ROM to make ROM image. "
             "Program terminated\n";
  }
  return {};
}

int exit_status(run_outcome outcome) {
  switch (outcome) {
    case run_outcome::built:
      return exit_success;
    case run_outcome::input_not_found:
      return exit_no_input;
    case run_outcome::output_not_created:
      return exit_cannot_create;
    case run_outcome::input_unreadable:
    case run_outcome::output_unwritable:
      return exit_io_error;
  }
  return exit_internal_error;
}

run_outcome build_rom_file(file_system& files, const program_location& where) {
  // Both names first: composing them is all that can throw, and nothing is
  // open yet.
  const auto input_path = file_beside_program(files, where, "MODELA", ".III");
  const auto output_path = file_beside_program(files, where, "TRS80", ".ROM");

  // The input is open for reading only: a failed close of it loses nothing,
  // so the result of closing it is not looked at below.
  std::FILE* input = files.open_for_reading(input_path);
  if (input == nullptr) return run_outcome::input_not_found;
  // Truncating the output would destroy an input that is the same file.
  std::FILE* output = files.same_file(input_path, output_path)
                          ? nullptr
                          : files.create_for_writing(output_path);
  if (output == nullptr) {
    files.close(input);
    return run_outcome::output_not_created;
  }

  run_outcome outcome = convert(input, output);
  files.close(input);
  // The close flushes what the stream still holds, so it can fail a write.
  if (!files.close(output) && outcome == run_outcome::built)
    outcome = run_outcome::output_unwritable;
  if (outcome != run_outcome::built) files.remove_regular_file(output_path);
  return outcome;
}

int run_command(int argc, const char* const* argv, file_system& files,
                std::FILE* report) {
  const std::string_view program_path =
      argc > 0 && argv[0] != nullptr ? argv[0] : "";
  run_outcome outcome = run_outcome::input_not_found;
  try {
    outcome = build_rom_file(files, split_program_path(program_path));
  } catch (const std::exception& failure) {
    // Only composing the two paths can throw (out of memory, say), before
    // either file is opened; no status line fits that.
    std::fprintf(stderr, "vanto: %s\n", failure.what());
    return exit_internal_error;
  }
  if (!write_report(report, outcome)) return exit_io_error;
  return exit_status(outcome);
}

int run_program(int argc, const char* const* argv) {
  host_file_system files;
  const int status = run_command(argc, argv, files, stdout);
  return std::fclose(stdout) == 0 ? status : exit_io_error;
}

}  // namespace vanto
