/*
 * Serves sector lookups on a track image by decoding a track when it is first wanted and answering
 * later lookups from what was kept. Opening settles how the IDs number the tracks; after that find
 * calls decode, which turns the track into cells and has each decoded sector handed through
 * track_sink to add. All tracks share two pools, copies_ and data_, which only grow until let_go
 * empties both at once; a track_state holds just its stretch of copies_. File bytes may not be at
 * hand yet, so a lookup can fail for now and succeed once they have come.
 */
#include "bitstream_disk.h"

#include "bit_cells.h"
#include "disk_image.h"
#include "text_room.h"

namespace vanto {

namespace {

// Room a track is sure to find before it is decoded: a track of more
// sectors than these is hostile, and its surplus is read as missing.
constexpr std::size_t copies_reserved = 512;
// All revolutions of a flux track share this room. It holds 512 sectors of 128 bytes, but only 64
// of 1024.
constexpr std::size_t data_reserved = 64 * 1024;
// One bit each in track_state::failed_revolutions, which is 8 bits wide; a larger number needs a
// wider field.
constexpr std::size_t noted_revolutions = 8;
constexpr std::size_t largest_note = 6;  // items; more are "and more"

// write_track undoes this with / 2 and % 2: track 17, side 1 is place 35.
std::size_t place_of(std::size_t track, std::size_t side) {
  return track * 2 + side;
}

bool write_text(byte_sink& sink, const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return sink.write(reinterpret_cast<const std::uint8_t*>(text), length);
}

bool write_number(byte_sink& sink, std::size_t value) {
  const number_text number = digits_of(value);
  // The view points into `number`, which therefore has to be a named local that outlives the
  // write.
  const std::string_view digits = number.view();
  return sink.write(reinterpret_cast<const std::uint8_t*>(digits.data()),
                    digits.size());
}

bool write_track(byte_sink& sink, std::size_t place) {
  return write_text(sink, "track ") && write_number(sink, place / 2) &&
         write_text(sink, ", side ") && write_number(sink, place % 2);
}

}  // namespace

// Adds the revolution number, which a decoded_sector does not carry and note_failed_revolutions
// needs.
class bitstream_disk::track_sink final : public decoded_sink {
 public:
  track_sink(bitstream_disk& disk, track_state& state, std::size_t revolution)
      : disk_(disk), state_(state), revolution_(revolution) {}
  void sector(const decoded_sector& sector) override {
    disk_.add(state_, sector, revolution_);
  }

 private:
  bitstream_disk& disk_;
  track_state& state_;
  std::size_t revolution_;
};

bool bitstream_disk::open(const std::uint8_t* image, std::size_t size) {
  image_ = image;
  whole_ = whole_file(image, size);
  file_ = &whole_;
  double_stepped_ = false;
  side_id_[0] = 0;
  side_id_[1] = 1;
  // Must come before decide_numbering, or decode would hand back tracks of the image opened
  // before.
  forget_tracks();
  if (!open_hfe(image, size, shape_) && !open_scp(image, size, shape_))
    return false;
  decide_numbering();
  return true;
}

void bitstream_disk::open_flux(file_bytes& file, const bitstream_shape& shape,
                               bool again) {
  // Only the HFE path reads image_; flux is reached through file_.
  image_ = nullptr;
  file_ = &file;
  shape_ = shape;
  if (!again) forget_tracks();
  // Decided again even for the same file: a track whose bytes were missing looked empty the last
  // time, so the defaults may have stood in for its IDs.
  decide_numbering();
}

// Unlike let_go alone, this also clears what the notes are made from: asked, no_sector and
// failed_revolutions.
void bitstream_disk::forget_tracks() {
  for (track_state& state : tracks_) state = {};
  let_go();
}

// Each head's IDs name the side track 0 gives them; the IDs of track 2
// name cylinder 1 on a disk of half the tracks, read double-stepped.
void bitstream_disk::decide_numbering() {
  double_stepped_ = false;
  side_id_[0] = 0;
  side_id_[1] = 1;
  // Keeps decode from calling check_numbering, which judges by double_stepped_ before that is
  // settled.
  deciding_ = true;
  for (std::size_t side = 0; side < shape_.sides; ++side) {
    const track_state& state = decode(0, side);
    if (state.count > 0) side_id_[side] = copies_[state.first].side;
  }
  // Track 4 is tried only when track 2 gave no sector. One ID on the deciding track that does not
  // name half of it is enough to read the disk as placed.
  for (std::size_t track = 2; track < shape_.tracks && track <= 4; track += 2) {
    const track_state& state = decode(track, 0);
    if (state.count == 0) continue;
    bool half = true;
    for (std::size_t i = 0; i < state.count; ++i)
      half = half && copies_[state.first + i].cylinder == track / 2;
    double_stepped_ = half;
    break;
  }
  deciding_ = false;
}

// Entries are only marked as not decoded, so a track wanted again is decoded again, while its part
// in the notes survives.
void bitstream_disk::let_go() {
  for (track_state& state : tracks_) {
    state.decoded = false;
    state.first = 0;
    state.count = 0;
  }
  copy_count_ = 0;
  data_used_ = 0;
}

bitstream_disk::track_state& bitstream_disk::decode(std::size_t track,
                                                    std::size_t side) {
  track_state& state = tracks_[place_of(track, side)];
  if (state.decoded || file_->waiting()) return state;
  // Room is made before the track starts, never in the middle, since emptying the pools then would
  // leave state.first and the copies already added wrong. With 8192 copies and 512 reserved, this
  // happens once more than 7680 are in use.
  if (copy_count_ + copies_reserved > copy_capacity ||
      data_used_ + data_reserved > data_capacity)
    let_go();
  const std::size_t copies_before = copy_count_;
  const std::size_t data_before = data_used_;
  state.decoded = true;
  state.first = static_cast<std::uint16_t>(copy_count_);
  state.count = 0;
  state.failed_revolutions = 0;
  const bool flux = shape_.kind == bitstream_kind::scp;
  const std::size_t revolutions = flux ? shape_.revolutions : 1;
  for (std::size_t revolution = 0; revolution < revolutions; ++revolution) {
    // cells_ is reused by every revolution; add copies the sector bytes it keeps, so nothing
    // refers to the cells afterwards.
    const std::size_t cells =
        flux ? scp_revolution_cells(*file_, shape_, track, side, revolution,
                                    cells_, cell_capacity)
             : hfe_track_cells(image_, shape_, track, side, cells_,
                               cell_capacity);
    track_sink sink(*this, state, revolution);
    decode_cells(cell_run{cells_, cells}, sink);
  }
  // Bytes of the track were not at hand: it is decoded once they are.
  if (file_->waiting()) {
    // The half-read track is taken back out of both pools, so that the next attempt does not count
    // its sectors twice.
    copy_count_ = copies_before;
    data_used_ = data_before;
    state.decoded = false;
    state.count = 0;
    state.failed_revolutions = 0;
    return state;
  }
  // add drops sectors whose ID fails its CRC, so a track with nothing but such IDs also counts as
  // having none.
  state.no_sector = state.count == 0;
  note_failed_revolutions(state);
  if (!deciding_) check_numbering(state, track);
  return state;
}

// Every copy of a sector is counted, for the revolutions it failed on, but
// its data is kept only while no good copy of it is.
void bitstream_disk::add(track_state& state, const decoded_sector& sector,
                         std::size_t revolution) {
  if (!sector.id_good || copy_count_ == copy_capacity) return;
  copy made{};
  made.cylinder = sector.cylinder;
  made.side = sector.side;
  made.id = sector.id;
  made.size_code = sector.size_code;
  made.mark = sector.mark;
  made.revolution = static_cast<std::uint8_t>(revolution);
  made.good = sector.has_data && sector.data_good;
  bool held_good = false;
  // Only this track's copies are searched; they lie together because no other track adds any while
  // it is decoded.
  for (std::size_t i = 0; i < state.count; ++i) {
    const copy& held = copies_[state.first + i];
    held_good =
        held_good || (held.good && held.id == made.id &&
                      held.cylinder == made.cylinder && held.side == made.side);
  }
  const std::size_t size = std::size_t{128} << made.size_code;
  if (sector.has_data && !held_good) {
    if (data_used_ + size <= data_capacity) {
      for (std::size_t i = 0; i < size; ++i)
        data_[data_used_ + i] = sector.data[i];
      made.data = static_cast<std::uint32_t>(data_used_);
      made.has_data = true;
      data_used_ += size;
    } else {
      // Keeps the rule find relies on: the first good copy of a sector has its data. Later good
      // copies may be good without any.
      made.good = false;
    }
  }
  copies_[copy_count_++] = made;
  ++state.count;
}

// A revolution failed where a sector read well on another did not on it.
void bitstream_disk::note_failed_revolutions(track_state& state) {
  const std::size_t revolutions = shape_.revolutions < noted_revolutions
                                      ? shape_.revolutions
                                      : noted_revolutions;
  if (shape_.kind != bitstream_kind::scp || revolutions < 2) return;
  // With three revolutions `all` is 7. A sector good on the first and third gives good_on 5, so
  // bit 1, the second revolution, is marked. A sector good on none is passed over, as it shows no
  // difference between revolutions.
  const unsigned all = (1u << revolutions) - 1;
  const copy* begin = copies_ + state.first;
  for (std::size_t i = 0; i < state.count; ++i) {
    if (!begin[i].good) continue;
    unsigned good_on = 0;
    for (std::size_t j = 0; j < state.count; ++j)
      if (begin[j].good && begin[j].id == begin[i].id &&
          begin[j].cylinder == begin[i].cylinder &&
          begin[j].side == begin[i].side && begin[j].revolution < 8)
        good_on |= 1u << begin[j].revolution;
    state.failed_revolutions =
        static_cast<std::uint8_t>(state.failed_revolutions | (all & ~good_on));
  }
}

// A track whose IDs all name its own place on a disk read double-stepped,
// or half of it on one read as placed, follows another rule than track 2.
void bitstream_disk::check_numbering(track_state& state, std::size_t track) {
  // Track 0 names cylinder 0 under both rules, so it can't tell them apart.
  if (track < 2 || state.count == 0) return;
  bool placed = true;
  bool half = track % 2 == 0;
  for (std::size_t i = 0; i < state.count; ++i) {
    placed = placed && copies_[state.first + i].cylinder == track;
    half = half && copies_[state.first + i].cylinder == track / 2;
  }
  // Track 10 breaks the numbering when all its IDs say 10 on a double-stepped disk, or all say 5
  // on one read as placed. Mixed IDs break neither.
  state.broken = double_stepped_ ? placed : half;
}

bool bitstream_disk::find(std::size_t track, std::size_t side, std::uint8_t id,
                          std::uint8_t id_cylinder, std::uint8_t id_side,
                          disk_sector& sector) {
  if (track >= shape_.tracks || side >= shape_.sides ||
      place_of(track, side) >= track_places)
    return false;
  if (file_->waiting()) return false;
  track_state& state = decode(track, side);
  // Asked a second time because decode itself may have run into missing bytes. Returning before
  // `asked` is set keeps the track out of the notes.
  if (file_->waiting()) return false;
  state.asked = true;
  if (state.broken) return false;
  const copy* found = nullptr;
  for (std::size_t i = 0; i < state.count; ++i) {
    const copy& at = copies_[state.first + i];
    if (at.id != id || at.cylinder != id_cylinder || at.side != id_side)
      continue;
    // A good copy replaces a bad one, and one with data replaces one without. Given a bare ID,
    // then a bad data field, then a good one, the choice moves to each in turn and stops at the
    // third.
    if (found == nullptr || (!found->good && at.good) ||
        (!found->has_data && at.has_data))
      found = &at;
    if (found->good) break;
  }
  if (found == nullptr) return false;
  // Points into the shared pool, which a later lookup may empty and fill anew.
  sector.data = data_ + found->data;
  // An ID without a data field is still found, with size 0 and crc_error set.
  sector.size = found->has_data ? std::size_t{128} << found->size_code : 0;
  sector.stride = 1;
  sector.mark = found->mark;
  sector.crc_error = !found->good;
  return true;
}

bool bitstream_disk::write_description(byte_sink& sink) const {
  if (shape_.kind == bitstream_kind::scp)
    return write_text(sink, "SCP flux, ") &&
           write_number(sink, shape_.revolutions) &&
           write_text(sink, shape_.revolutions == 1 ? " revolution, "
                                                    : " revolutions, ") &&
           write_text(sink, shape_.tpi96 ? "96 tpi" : "48 tpi");
  // Indexed by shape_.encoding; values from 4 up are tested first and write no name.
  constexpr const char* encodings[] = {"MFM", "MFM", "FM", "FM"};
  return write_text(sink, shape_.revision == 3 ? "HFE v3 bitstream, "
                                               : "HFE bitstream, ") &&
         (shape_.encoding >= 4 ||
          (write_text(sink, encodings[shape_.encoding]) &&
           write_text(sink, " "))) &&
         write_text(sink, "at ") && write_number(sink, shape_.bit_rate) &&
         write_text(sink, " kbit/s");
}

bool bitstream_disk::has_notes() const {
  // Failed revolutions count even on tracks decoded only to settle the numbering; a track without
  // sectors counts only once a lookup wanted it. write_notes follows the same conditions.
  for (const track_state& state : tracks_)
    if ((state.asked && state.no_sector) || state.failed_revolutions != 0)
      return true;
  return false;
}

bool bitstream_disk::write_notes(byte_sink& sink) const {
  std::size_t written = 0;
  const auto next = [&]() { return written++ == 0 || write_text(sink, "; "); };
  for (std::size_t place = 0; place < track_places; ++place) {
    const track_state& state = tracks_[place];
    if (state.asked && state.no_sector) {
      // Tested before an item is written, so "and more" appears only when a seventh exists.
      if (written == largest_note) return write_text(sink, "; and more");
      if (!next() || !write_track(sink, place) ||
          !write_text(sink, " gave no sector"))
        return false;
    }
    for (std::size_t r = 0; r < noted_revolutions; ++r) {
      // Bits count from 0 and the text from 1: bit 1 is written as "revolution 2".
      if ((state.failed_revolutions >> r & 1u) == 0) continue;
      if (written == largest_note) return write_text(sink, "; and more");
      if (!next() || !write_text(sink, "revolution ") ||
          !write_number(sink, r + 1) || !write_text(sink, " of ") ||
          !write_track(sink, place) ||
          !write_text(sink, " failed where another read"))
        return false;
    }
  }
  return true;
}

}  // namespace vanto
