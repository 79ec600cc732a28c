/*
 * Works out which tables a generation would change without touching the plant. would_be_changes
 * has make_would_be_outputs run the output stage into memory, reads the plant's present files with
 * plant_image, and passes each old and new pair to add_changes, which appends the differences to
 * one list, kplrsq.ct first. Of rsq.ct only the KPL_HDR tables take part, so lists of places
 * travel with them to turn positions among the picked tables back into positions among all tables.
 */
#include "ctutil/check_changes.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ctutil/ct_diff.h"
#include "ctutil/ct_image.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/output_records.h"
#include "model/vocabulary.h"
#include "output/output_stage.h"
#include "platform/platform.h"
#include "support/path.h"

namespace {

// The file a writer's message is about.
std::string file_of_message(const std::string &message) {
  // The runtime file is tested first, so a message naming both files counts for kplrsq.ct; one
  // naming neither gets an empty place.
  if (message.find(kRuntimeFile) != std::string::npos) return "kplrsq.ct";
  if (message.find(kRsqFile) != std::string::npos) return "rsq.ct";
  return "";
}

// The plant's file as a diff reads it: a missing or unreadable file holds no
// tables (a generation replaces it whole). Only the tables of `type` are read
// when `only_type`.
CtImage plant_image(const std::string &path, bool only_type, uint16_t type) {
  CtImage image;
  if (plat_file_kind(path) == FileKind::missing) return image;
  std::string error;
  const bool read = only_type ? read_ct_image_of_type(path, type, &image, &error) : read_ct_image(path, &image, &error);
  // Drops whatever a failed read left behind, so the diff never sees half a file.
  if (!read) image = CtImage{};
  return image;
}

// Two sets of tables with the same bytes: most checks find the outputs as a
// generation would write them, and need no diff.
bool same_tables(const CtImage &a, const CtImage &b) {
  if (a.tables.size() != b.tables.size()) return false;
  for (std::size_t n = 0; n < a.tables.size(); ++n) {
    const CtTable &x = a.tables[n];
    const CtTable &y = b.tables[n];
    // memcmp covers the whole fixed-size name field, so bytes behind a terminator count as a
    // difference too.
    if (x.entry.type != y.entry.type || std::memcmp(x.entry.name, y.entry.name, sizeof x.entry.name) != 0 ||
        x.entry.header_length != y.entry.header_length || x.entry.row_length != y.entry.row_length ||
        x.entry.row_count != y.entry.row_count || x.header != y.header || x.rows != y.rows) {
      return false;
    }
  }
  return true;
}

// The KPL_HDR tables of an image, each with its number in the file.
CtImage kpl_hdr_tables(CtImage image, std::vector<std::size_t> *places) {
  // Takes the image by value because the tables are moved out of it. With matching tables at
  // positions 0 and 3, places becomes {0, 3}, and out.tables[1] is table 3 of the image.
  CtImage out;
  out.version = image.version;
  for (std::size_t n = 0; n < image.tables.size(); ++n) {
    if (image.tables[n].entry.type != kKplHdrType || !image.tables[n].has_data) continue;
    out.tables.push_back(std::move(image.tables[n]));
    places->push_back(n);
  }
  return out;
}

void add_changes(const std::string &file, const CtImage &old_image, const CtImage &new_image,
                 const std::vector<std::size_t> *old_places, const std::vector<std::size_t> *new_places,
                 std::vector<CheckChange> *changes) {
  if (same_tables(old_image, new_image)) return;
  CtDiff diff = diff_ct_images(old_image, new_image);
  for (CtTableChange &c : diff.tables) {
    // The diff numbers tables by their place in the images it was given. With places {0, 3}, its
    // table 1 becomes 3. An added table has no old side to renumber, a removed one no new side.
    if (c.has_old && old_places != nullptr) c.old_side.table = (*old_places)[c.old_side.table];
    if (c.has_new && new_places != nullptr) c.new_side.table = (*new_places)[c.new_side.table];
    changes->push_back(CheckChange{file, std::move(c)});
  }
}

}  // namespace

bool make_would_be_outputs(const std::string &appdir, ConfigModel &model, WouldBeOutputs *out, std::string *note) {
  std::string listing_text;
  Listing listing(&listing_text);
  Diagnostics diagnostics;
  listing.attach(&diagnostics);
  OutputImages images;
  const OutputResult written = write_outputs_to_memory(appdir, model, listing, &images);
  // Copied before the commit test, so the caller gets the writers' errors even when this returns
  // false.
  for (const ErrorNote &e : diagnostics.errors) out->errors.push_back(CheckError{e.message, file_of_message(e.message)});
  if (!written.runtime_committed) {
    *note = "the would-be kplrsq.ct could not be made in memory";
    return false;
  }
  out->runtime = std::move(images.runtime);
  out->rsq_updated = written.rsq_committed;
  // Without an updated rsq.ct its tables stay empty but the call still succeeds; callers must look
  // at rsq_updated, or the emptiness would read as every table removed.
  if (out->rsq_updated) out->rsq_tables = kpl_hdr_tables(std::move(images.rsq), &out->rsq_places);
  *note = "the generator's writers made the would-be files in memory";
  return true;
}

bool would_be_changes(const std::string &appdir, ConfigModel &model, std::vector<CheckChange> *changes,
                      std::vector<CheckError> *errors, std::string *note) {
  WouldBeOutputs would_be;
  const bool made = make_would_be_outputs(appdir, model, &would_be, note);
  errors->insert(errors->end(), would_be.errors.begin(), would_be.errors.end());
  if (!made) return false;
  // No place lists here: both images are whole, so the diff's table numbers already hold.
  add_changes("kplrsq.ct", plant_image(path_native(appdir.c_str(), kRuntimeFile), false, 0), would_be.runtime,
              nullptr, nullptr, changes);
  if (would_be.rsq_updated) {
    std::vector<std::size_t> old_places;
    const CtImage old_rsq =
        kpl_hdr_tables(plant_image(path_native(appdir.c_str(), kRsqFile), true, kKplHdrType), &old_places);
    add_changes("rsq.ct", old_rsq, would_be.rsq_tables, &old_places, &would_be.rsq_places, changes);
  }
  return true;
}
