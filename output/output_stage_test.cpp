// The output stage as one line per file: each step is taken once, only when
// its file was opened, before the writer; the files, and the model the
// report reads afterwards, then hold the same bytes.
#include "output/output_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ct/ct.h"
#include "model/output_records.h"
#include "model/vocabulary.h"
#include "output/output_fixture.h"
#include "output/rsq_writer.h"
#include "platform/atomic_file.h"
#include "tests/support/ct_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// The tables other parts of the installation keep in rsq.ct.
std::vector<FixtureTable> their_tables() { return {FixtureTable{5, "THEIRS", {1, 2}, 1, {{3}}}}; }

// The item of group `g` read from source row `k`.
const ItemRecord &item_of_row(const ConfigModel &m, uint32_t g, uint32_t k) {
  return m.states[g].Items[items_by_source_row(m.states[g])[k]];
}

// The files hold what the model holds: kplrsq.ct's server rows and codes,
// rsq.ct's KPL_HDR rows.
void expect_files_hold_the_model(const ConfigModel &m, const fs::path &ct, bool runtime, bool rsq) {
  if (runtime) {
    const std::vector<FixtureTable> t = read_ct_file(ct / "kplrsq.ct");
    ASSERT_EQ(t.size(), 4u);  // SERVER_TAB; READ_TAB and WRITE_TAB of B1; READ_TAB of A1
    const auto server = as_record<ServerTabHeader>(t[0].header);
    EXPECT_EQ(server.ReadHeaders, m.ReadHeaders);
    EXPECT_EQ(server.WriteHeaders, m.WriteHeaders);
    ASSERT_EQ(t[0].rows.size(), 1u);
    EXPECT_EQ(Bytes(t[0].rows[0].begin(), t[0].rows[0].begin() + kServerRecordSize), bytes_of(m.servers[0]));
    for (std::size_t p = 0; p < 3; ++p) {
      EXPECT_EQ(as_record<ReadTabRow>(t[1].rows.at(p)).ReadCode, m.states[0].Items[p].ReadCode) << p;
      EXPECT_EQ(as_record<WriteTabRow>(t[2].rows.at(p)).WriteCode, m.states[0].Items[p].WriteCode) << p;
    }
    EXPECT_EQ(as_record<ReadTabRow>(t[3].rows.at(0)).ReadCode, 0x4B00) << "TYP-A codes stay whole";
  } else {
    EXPECT_FALSE(fs::exists(ct / "kplrsq.ct"));
  }
  if (rsq) {
    const std::vector<FixtureTable> t = read_ct_file(ct / "rsq.ct");
    ASSERT_FALSE(t.empty());
    const FixtureTable &b1 = t[t.size() - 2];
    EXPECT_EQ(b1.name, "KPL_HDR");
    ASSERT_EQ(b1.rows.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
      const Bytes whole = bytes_of(item_of_row(m, 0, k));
      EXPECT_EQ(b1.rows[k], Bytes(whole.begin() + kItemRsqOffset, whole.end())) << "row " << k;
    }
  }
}

class OutputStage : public ::testing::Test {
 protected:
  void SetUp() override {
    ct_ = make_ct_dir(dir_.path());
    model_ = output_fixture::output_model();
  }
  // The stage's run with the stores' memory limit `store_memory_limit`; what
  // it printed in `*out`, its count in listing_.
  OutputResult write(std::string *out, uint64_t store_memory_limit = kCtStoreMemoryLimit) {
    out->clear();
    listing_ = Listing(out);
    return write_outputs(dir_.path().string(), true, model_, listing_, store_memory_limit);
  }

  ScratchDir dir_;
  fs::path ct_;
  ConfigModel model_;
  Listing listing_;
};

TEST_F(OutputStage, EachStepIsTakenWhenItsFileOpened) {
  enum class Rsq { missing, theirs, not_ct };
  enum class Fault { none, commits_fail, no_store };
  struct Case {
    const char *name;
    Rsq rsq;
    Fault fault;
    bool rsq_opened;
    bool rsq_committed;
    bool runtime_created;
    bool runtime_committed;
    const char *out;
  };
  const Case cases[] = {
      {"rsq.ct missing: created", Rsq::missing, Fault::none, true, true, true, true, ""},
      {"rsq.ct of other tables", Rsq::theirs, Fault::none, true, true, true, true, ""},
      {"rsq.ct not a CT file", Rsq::not_ct, Fault::none, false, false, true, true,
       "ERROR: Cant update shared\\ct\\rsq.ct\n"},
      {"every commit fails", Rsq::theirs, Fault::commits_fail, true, false, true, false,
       "ERROR: Cant update shared\\ct\\rsq.ct\nERROR: Cant create shared\\ct\\kplrsq.ct\n"},
      {"no store for either file", Rsq::theirs, Fault::no_store, false, false, false, false,
       "ERROR: Cant update shared\\ct\\rsq.ct\nERROR: Cant create shared\\ct\\kplrsq.ct\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    model_ = output_fixture::output_model();
    fs::remove(ct_ / "kplrsq.ct");
    fs::remove(ct_ / "rsq.ct");
    const Bytes not_ct{'n', 'o', 't', ' ', 'C', 'T'};
    if (c.rsq == Rsq::theirs) write_ct_file(ct_ / "rsq.ct", their_tables());
    if (c.rsq == Rsq::not_ct) write_bytes(ct_ / "rsq.ct", not_ct);
    const Bytes rsq_before = c.rsq == Rsq::missing ? Bytes{} : read_bytes(ct_ / "rsq.ct");

    ScopedOps ops;
    if (c.fault == Fault::commits_fail) ops.ops.sync_file = [](std::FILE *) { return -1; };
    if (c.fault == Fault::no_store) ops.ops.temp_file = [](const std::string &) -> std::FILE * { return nullptr; };
    std::string out;
    const OutputResult r = write(&out, c.fault == Fault::no_store ? 0 : kCtStoreMemoryLimit);

    EXPECT_EQ(out, c.out);
    EXPECT_EQ(listing_.error_count(), static_cast<int>(std::count(out.begin(), out.end(), '\n')));
    EXPECT_EQ(r.rsq_opened, c.rsq_opened);
    EXPECT_EQ(r.rsq_committed, c.rsq_committed);
    EXPECT_EQ(r.runtime_created, c.runtime_created);
    EXPECT_EQ(r.runtime_committed, c.runtime_committed);
    // The codes are reduced exactly when rsq.ct took the tables...
    for (uint32_t k = 0; k < 3; ++k) {
      const ItemRecord &item = item_of_row(model_, 0, k);
      EXPECT_EQ(item.ReadCode, c.rsq_opened ? 0x0B00 + static_cast<int>(k) : 0x4B00 + static_cast<int>(k)) << k;
      EXPECT_EQ(item.WriteCode, c.rsq_opened ? -1 : -4097) << k;
    }
    // ... the FILE= clause goes exactly when kplrsq.ct was created ...
    EXPECT_STREQ(model_.servers[0].ServerOptions, c.runtime_created ? " Mux=2" : "FILE=items.txt Mux=2");
    // ... and the header counts are set whatever became of the files.
    EXPECT_EQ(model_.ReadHeaders, 2);
    EXPECT_EQ(model_.WriteHeaders, 1);
    expect_files_hold_the_model(model_, ct_, c.runtime_committed, c.rsq_committed);
    if (!c.rsq_committed && c.rsq != Rsq::missing) {
      EXPECT_EQ(read_bytes(ct_ / "rsq.ct"), rsq_before);
    }
  }
}

// A directory sync that fails after each replace: both files hold the new
// tables, and each is reported as written without the disk's confirmation,
// never as left as it was; neither counts as committed, so the run does not
// mark the configuration up to date.
TEST_F(OutputStage, AReplaceTheDiskDidNotConfirmIsReportedAsSuch) {
  model_ = output_fixture::output_model();
  fs::remove(ct_ / "kplrsq.ct");
  write_ct_file(ct_ / "rsq.ct", their_tables());
  ScopedOps ops;
  ops.ops.sync_dir = [](const std::string &) { return -1; };
  std::string out;
  const OutputResult r = write(&out, kCtStoreMemoryLimit);
  EXPECT_EQ(out,
            "ERROR: shared\\ct\\rsq.ct written, but the disk did not confirm it\n"
            "ERROR: shared\\ct\\kplrsq.ct written, but the disk did not confirm it\n");
  EXPECT_EQ(listing_.error_count(), 2);
  EXPECT_TRUE(r.rsq_opened);
  EXPECT_FALSE(r.rsq_committed);
  EXPECT_TRUE(r.runtime_created);
  EXPECT_FALSE(r.runtime_committed);
  expect_files_hold_the_model(model_, ct_, true, true);
}

// Every table an open handle reads: index values but the data offset, then
// header and rows.
Bytes stage_tables(CtHandle *h) {
  Bytes b;
  for (uint32_t n = 0; n < h->header.entry_count; ++n) {
    EXPECT_EQ(ct_read_entry(h, n), CT_OK);
    CtIndexEntry e = h->entry;
    e.data_offset = 0;
    const Bytes entry = bytes_of(e);
    b.insert(b.end(), entry.begin(), entry.end());
    Bytes data(ct_data_size(h->entry));
    if (h->entry.header_length > 0) {
      EXPECT_EQ(ct_read_header(h, data.data()), CT_OK);
    }
    if (h->entry.row_count > 0) {
      EXPECT_EQ(ct_read_rows(h, data.data() + h->entry.header_length, 0, h->entry.row_count), CT_OK);
    }
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
}

Bytes stage_tables(const fs::path &file) {
  CtFile f;
  EXPECT_EQ(ct_open_read(f.handle(), nullptr, file.string().c_str()), CT_OK);
  return stage_tables(f.handle());
}

std::FILE *open_to_read_only(const std::string &path, const char *mode, OpenFailure *failure) {
  if (std::string(mode).find_first_of("wa+") != std::string::npos) {
    ADD_FAILURE() << path << " opened with mode " << mode;
    return nullptr;
  }
  return plat_native_ops().open_file(path, mode, failure);
}

// Into memory, the stage takes the same steps, reports the same and makes
// the same tables as into the files, and writes nothing.
TEST_F(OutputStage, IntoMemoryTheSameStepsAndTablesAndNoFile) {
  enum class Rsq { missing, theirs, not_ct };
  const std::pair<const char *, Rsq> cases[] = {
      {"rsq.ct missing", Rsq::missing}, {"rsq.ct of other tables", Rsq::theirs}, {"rsq.ct not a CT file", Rsq::not_ct}};
  for (const auto &[what, rsq] : cases) {
    SCOPED_TRACE(what);
    ScratchDir memory_dir;
    const fs::path memory_ct = make_ct_dir(memory_dir.path());
    for (const fs::path &ct : {ct_, memory_ct}) {
      fs::remove(ct / "kplrsq.ct");
      fs::remove(ct / "rsq.ct");
      if (rsq == Rsq::theirs) write_ct_file(ct / "rsq.ct", their_tables());
      if (rsq == Rsq::not_ct) write_bytes(ct / "rsq.ct", Bytes{'n', 'o', 't', ' ', 'C', 'T'});
    }
    const Bytes rsq_before = rsq == Rsq::missing ? Bytes{} : read_bytes(memory_ct / "rsq.ct");
    model_ = output_fixture::output_model();
    std::string into_files;
    const OutputResult files = write(&into_files);

    ConfigModel model = output_fixture::output_model();
    std::string into_memory;
    Listing listing(&into_memory);
    OutputFiles made;
    OutputResult memory;
    {
      ScopedOps ops;
      ops.ops.open_file = open_to_read_only;
      ops.ops.temp_file = [](const std::string &) -> std::FILE * {
        ADD_FAILURE() << "a temporary file";
        return nullptr;
      };
      memory = write_outputs_to_memory(memory_dir.path().string(), model, listing, &made);
    }
    EXPECT_EQ(into_memory, into_files);
    EXPECT_EQ(listing.error_count(), listing_.error_count());
    EXPECT_EQ(memory.rsq_opened, files.rsq_opened);
    EXPECT_EQ(memory.rsq_committed, files.rsq_committed);
    EXPECT_EQ(memory.runtime_committed, files.runtime_committed);
    EXPECT_EQ(bytes_of(model.servers[0]), bytes_of(model_.servers[0]));
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(bytes_of(model.states[0].Items[k]), bytes_of(model_.states[0].Items[k]));

    ASSERT_TRUE(memory.runtime_committed);
    EXPECT_EQ(stage_tables(made.runtime.handle()), stage_tables(ct_ / "kplrsq.ct"));
    EXPECT_FALSE(fs::exists(memory_ct / "kplrsq.ct"));
    if (memory.rsq_committed) {
      EXPECT_EQ(stage_tables(made.rsq.handle()), stage_tables(ct_ / "rsq.ct"));
    }
    if (rsq == Rsq::missing) {
      EXPECT_FALSE(fs::exists(memory_ct / "rsq.ct"));
    } else {
      EXPECT_EQ(read_bytes(memory_ct / "rsq.ct"), rsq_before);
    }
  }
}

TEST_F(OutputStage, CodesOfItemsWithoutARowStayWhole) {
  // A duplicate row number and one beyond the table: such items have no
  // KPL_HDR row, so their codes stay whole.
  ItemRecord twin = model_.states[0].Items[0];
  ItemRecord beyond = twin;
  beyond.Item = 7;
  model_.states[0].Items.push_back(twin);
  model_.states[0].Items.push_back(beyond);
  std::string out;
  ASSERT_TRUE(write(&out).rsq_committed) << out;
  const std::vector<FixtureTable> t = read_ct_file(ct_ / "rsq.ct");
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].rows.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    const Bytes whole = bytes_of(item_of_row(model_, 0, k));
    EXPECT_EQ(t[0].rows[k], Bytes(whole.begin() + kItemRsqOffset, whole.end())) << "row " << k;
  }
  EXPECT_EQ(model_.states[0].Items[3].ReadCode, 0x4B02) << "a second item of row 2";
  EXPECT_EQ(model_.states[0].Items[4].ReadCode, 0x4B02) << "an item of no row";
  EXPECT_EQ(model_.states[1].Items[0].ReadCode, 0x4B00) << "TYP-A items are not touched";
}

// Another program replaces rsq.ct while the stage commits it: at the creation
// of the commit's new file, its file (written beside and renamed over)
// takes rsq.ct's place, `replaces` times.
struct TheirReplaces {
  int replaces = 0;
  fs::path rsq;
  Bytes theirs;
};

std::FILE *create_after_their_replace(const std::string &path, const std::string &like) {
  TheirReplaces &plan = ops_context<TheirReplaces>();
  uint64_t pid = 0;
  if (plan.replaces > 0 && atomic_is_temp_name(fs::path(path).filename().string(), "rsq.ct", &pid)) {
    --plan.replaces;
    const fs::path beside = plan.rsq.string() + ".theirs";
    write_bytes(beside, plan.theirs);
    fs::rename(beside, plan.rsq);
  }
  return plat_native_ops().create_exclusive(path, like);
}

TEST_F(OutputStage, UpdateMadeAgainAfterAReplaceTakesNoStepTwice) {
  // What the stage writes when the other program's file is there from the
  // start.
  ScratchDir calm;
  const fs::path calm_ct = make_ct_dir(calm.path());
  write_ct_file(calm_ct / "rsq.ct", their_tables());
  ConfigModel reference = output_fixture::output_model();
  std::string calm_out;
  Listing calm_listing(&calm_out);
  write_outputs(calm.path().string(), true, reference, calm_listing);
  ASSERT_EQ(calm_out, "");

  TheirReplaces plan;
  write_ct_file(ct_ / "their.ct", their_tables());
  plan.theirs = read_bytes(ct_ / "their.ct");
  fs::remove(ct_ / "their.ct");
  plan.rsq = ct_ / "rsq.ct";
  ScopedOps ops;
  ops.ops.context = &plan;
  ops.ops.create_exclusive = create_after_their_replace;
  for (const int replaces : {1, 2}) {
    SCOPED_TRACE(replaces);
    model_ = output_fixture::output_model();
    write_ct_file(ct_ / "rsq.ct", {FixtureTable{8, "OURS", {}, 0, {}}});
    plan.replaces = replaces;
    std::string out;
    const OutputResult r = write(&out);
    EXPECT_EQ(plan.replaces, 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(r.rsq_committed);
    EXPECT_TRUE(r.runtime_committed);
    // Their tables, then ours, and both files as after an undisturbed run.
    EXPECT_EQ(read_bytes(ct_ / "rsq.ct"), read_bytes(calm_ct / "rsq.ct"));
    EXPECT_EQ(read_bytes(ct_ / "kplrsq.ct"), read_bytes(calm_ct / "kplrsq.ct"));
    EXPECT_EQ(bytes_of(model_.servers[0]), bytes_of(reference.servers[0]));
    for (uint32_t p = 0; p < 3; ++p) {
      EXPECT_EQ(bytes_of(model_.states[0].Items[p]), bytes_of(reference.states[0].Items[p])) << p;
    }
  }
}

TEST_F(OutputStage, ReplacedByAFileThatCannotBeUpdatedKeepsTheCodesReduced) {
  // The other program's file is not one the update can open: it stays, the
  // failure is counted, and kplrsq.ct carries the codes as reduced when
  // rsq.ct was first opened.
  write_ct_file(ct_ / "rsq.ct", their_tables());
  TheirReplaces plan{1, ct_ / "rsq.ct", Bytes{'n', 'o', 't', ' ', 'C', 'T'}};
  ScopedOps ops;
  ops.ops.context = &plan;
  ops.ops.create_exclusive = create_after_their_replace;
  std::string out;
  const OutputResult r = write(&out);
  EXPECT_EQ(plan.replaces, 0);
  EXPECT_EQ(out, "ERROR: Cant update shared\\ct\\rsq.ct\n");
  EXPECT_EQ(listing_.error_count(), 1);
  EXPECT_TRUE(r.rsq_opened);
  EXPECT_FALSE(r.rsq_committed);
  EXPECT_TRUE(r.runtime_committed);
  EXPECT_EQ(read_bytes(ct_ / "rsq.ct"), plan.theirs);
  EXPECT_EQ(item_of_row(model_, 0, 1).ReadCode, 0x0B01);
  expect_files_hold_the_model(model_, ct_, true, false);
}

}  // namespace
