#include "rom_build.h"

#include "load_module.h"

namespace vanto {

namespace {

run_outcome outcome_of(replace_result replaced) {
  switch (replaced) {
    case replace_result::done:
      return run_outcome::built;
    case replace_result::interrupted:
      return run_outcome::interrupted;
    case replace_result::failed:
      break;
  }
  return run_outcome::output_unwritable;
}

// The end of a run; `bare_allowed` says whether its texts may ask for the
// note alone (the page's do): a program's run, whose note is always a
// line, then carries no code for the other form.
template <bool bare_allowed>
int finish(run_outcome outcome, const load_summary& summary,
           const run_texts& texts) {
  if (outcome == run_outcome::interrupted) return exit_interrupted;
  const bool written = write_report(texts.report, outcome, texts.line_end);
  // Only a note: the run's outcome stands whether it could be told or not.
  if (written && texts.notes != nullptr && outcome == run_outcome::built &&
      needs_load_note(summary)) {
    if (bare_allowed && texts.bare_note)
      write_load_note_text(*texts.notes, summary, texts.input);
    else
      write_load_note(*texts.notes, summary, texts.line_end);
  }
  // A report that did not reach its reader fails the run, whatever it
  // built: a script must not take an untold run for done.
  return written && texts.report.finish() ? exit_status(outcome)
                                          : exit_io_error;
}

// The journal notes, each a line after the name of the file it is about;
// only where journals are kept.
void write_replacement_notes(byte_sink& sink, const replacement_notes& notes,
                             std::string_view line_end) {
  constexpr std::string_view texts[replacement_notes::kinds] = {
      foreign_journal_note, stale_journal_note, journal_kept_note};
  for (unsigned kind = 0; kind < replacement_notes::kinds; ++kind) {
    if ((notes.told & (1u << kind)) == 0) continue;
    const auto& name = notes.names[kind];
    write_note(sink,
               name.length != 0 ? std::string_view(name.text, name.length)
                                : journal_note_subject,
               texts[kind], line_end);
  }
}

}  // namespace

run_outcome build_rom_file(file_operations& files, const run_memory& memory,
                           load_summary* summary, replacement_notes* notes) {
  if (!files.open_input()) {
    // The user who lost MODELA.III keeps no torn TRS80.ROM until it is back.
    if (files.keeps_journals() && !files.interrupted())
      rom_replacement(files, memory.old_contents, notes).clear_only();
    return files.interrupted() ? run_outcome::interrupted
                               : run_outcome::input_not_found;
  }
  rom_replacement replacement(files, memory.old_contents, notes);
  if (!replacement.prepare()) {
    files.close_input();
    return replacement.stop_asked() || files.interrupted()
               ? run_outcome::interrupted
               : run_outcome::output_not_created;
  }

  memory.image.fill(0);
  const load_outcome loaded = load_rom_image(
      files.input(), memory.image, memory.buffer, memory.buffer_size, summary);
  // Read only: a failed close of the input loses nothing.
  files.close_input();
  if (files.interrupted() || loaded == load_outcome::read_error) {
    replacement.abandon();
    return files.interrupted() ? run_outcome::interrupted
                               : run_outcome::input_unreadable;
  }

  return outcome_of(replacement.commit(memory.image));
}

int run_rom_program(file_operations& files, const run_memory& memory,
                    byte_sink& report, std::string_view line_end,
                    byte_sink* notes, input_identifier* identifier) {
  load_summary summary;
  const bool journals = files.keeps_journals();
  replacement_notes told{};
  const run_outcome outcome =
      build_rom_file(files, memory, &summary, journals ? &told : nullptr);
  const std::string_view identity = identifier != nullptr && notes != nullptr &&
                                            outcome == run_outcome::built &&
                                            !files.interrupted() &&
                                            may_need_identity_note(summary)
                                        ? identifier->identify()
                                        : std::string_view();
  const bool identified = !identity.empty();
  const int status = finish<false>(
      outcome, summary, {report, line_end, identified ? nullptr : notes});
  if (identified && status != exit_io_error)
    write_note(*notes, identity, line_end);
  if (journals && notes != nullptr)
    write_replacement_notes(*notes, told, line_end);
  // A stop that came once the image was in place ends the run as a stop,
  // after the report.
  return files.interrupted() ? exit_interrupted : status;
}

int finish_run(run_outcome outcome, const load_summary& summary,
               const run_texts& texts) {
  return finish<true>(outcome, summary, texts);
}

}  // namespace vanto
