#include "ctutil/check/check_changes.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ctutil/files/file_diff.h"
#include "ctutil/files/file_image.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/output_records.h"
#include "model/vocabulary.h"
#include "output/output_stage.h"
#include "platform/platform.h"
#include "support/path.h"

namespace {

// The plant's file as a diff reads it: a missing or unreadable file holds no
// tables (a generation replaces it whole). Only the tables of `type` are read
// when `only_type`.
CtImage plant_image(const std::string &path, bool only_type, uint16_t type) {
  CtImage image;
  if (plat_file_kind(path) == FileKind::missing) return image;
  std::string error;
  const bool read = only_type ? read_ct_image_of_type(path, type, &image, &error) : read_ct_image(path, &image, &error);
  if (!read) image = CtImage{};
  return image;
}

// The KPL_HDR tables of an image, each with its number in the file.
CtImage kpl_hdr_tables(CtImage image, std::vector<std::size_t> *places) {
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
  CtDiff diff = diff_ct_images(old_image, new_image);
  for (CtTableChange &c : diff.tables) {
    if (c.has_old && old_places != nullptr) c.old_side.table = (*old_places)[c.old_side.table];
    if (c.has_new && new_places != nullptr) c.new_side.table = (*new_places)[c.new_side.table];
    changes->push_back(CheckChange{file, std::move(c)});
  }
}

}  // namespace

namespace {

// The output stage into memory: false, with `note`, when the would-be
// kplrsq.ct could not be made; the writers' errors go to `errors`.
bool make_would_be_files(const std::string &appdir, ConfigModel &model, uint32_t read_limit_ms, OutputFiles *files,
                         bool *rsq_updated, std::vector<Finding> *errors, std::string *note) {
  // Nobody reads the lines: what the writers report goes to the findings.
  Listing listing = Listing::silent();
  Diagnostics diagnostics;
  const OutputResult written = write_outputs_to_memory(appdir, model, listing, files, &diagnostics, read_limit_ms);
  errors->insert(errors->end(), diagnostics.findings.begin(), diagnostics.findings.end());
  *rsq_updated = written.rsq_committed;
  if (!written.runtime_committed) {
    *note = "the would-be kplrsq.ct could not be made in memory";
    return false;
  }
  *note = "the generator's writers made the would-be files in memory";
  return true;
}

// The would-be tables as images: the whole kplrsq.ct, and the KPL_HDR
// tables of rsq.ct, in their order, with the number each would have among
// all tables of the new rsq.ct.
struct WouldBeTables {
  CtImage runtime;
  CtImage rsq_tables;
  std::vector<std::size_t> rsq_places;
};

// Reads the would-be tables out of `files`; the KPL_HDR tables only when
// `with_rsq`.
bool would_be_images(OutputFiles *files, bool with_rsq, WouldBeTables *tables, std::string *note) {
  std::string error;
  if (!read_ct_image_from(files->runtime.handle(), "the would-be kplrsq.ct", false, 0, &tables->runtime, &error)) {
    *note = error;
    return false;
  }
  if (!with_rsq) return true;
  CtImage rsq;
  if (!read_ct_image_from(files->rsq.handle(), "the would-be rsq.ct", true, kKplHdrType, &rsq, &error)) {
    *note = error;
    return false;
  }
  tables->rsq_tables = kpl_hdr_tables(std::move(rsq), &tables->rsq_places);
  return true;
}

}  // namespace

bool would_be_changes(const std::string &appdir, ConfigModel &model, std::vector<CheckChange> *changes,
                      std::vector<Finding> *errors, std::string *note, CtImage *runtime_image,
                      uint32_t read_limit_ms) {
  OutputFiles files;
  bool rsq_updated = false;
  if (!make_would_be_files(appdir, model, read_limit_ms, &files, &rsq_updated, errors, note)) return false;
  // Most checks find the files as a generation would write them: compared
  // as they are read, they need neither a diff nor memory of their own.
  const std::string runtime = path_native(appdir.c_str(), kRuntimeFile);
  const std::string rsq = path_native(appdir.c_str(), kRsqFile);
  const bool runtime_same = ct_same_tables(runtime, files.runtime.handle(), false, 0);
  const bool rsq_same = !rsq_updated || ct_same_tables(rsq, files.rsq.handle(), true, kKplHdrType);
  if (runtime_same && rsq_same && runtime_image == nullptr) return true;
  // The KPL_HDR tables are read only where they differ.
  WouldBeTables would_be;
  std::string why;
  if (!would_be_images(&files, !rsq_same, &would_be, &why)) {
    *note = why;
    return false;
  }
  if (!runtime_same) {
    add_changes("kplrsq.ct", plant_image(runtime, false, 0), would_be.runtime, nullptr, nullptr, changes);
  }
  if (!rsq_same) {
    std::vector<std::size_t> old_places;
    const CtImage old_rsq = kpl_hdr_tables(plant_image(rsq, true, kKplHdrType), &old_places);
    add_changes("rsq.ct", old_rsq, would_be.rsq_tables, &old_places, &would_be.rsq_places, changes);
  }
  if (runtime_image != nullptr) *runtime_image = std::move(would_be.runtime);
  return true;
}
