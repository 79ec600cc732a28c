/*
 * Describes each ctutil command as constant data, so that parsing, usage text and help need no
 * code of their own per command. The small arrays of options and usage lines come first, because
 * the rows of kCommands refer to them through spans; ctutil_commands hands out those rows. Spans
 * and string views own nothing, which works here because the arrays and literals they point at
 * last for the whole run.
 */
#include "ctutil/command.h"

// The commands, their options, their lines of the general usage text and
// their help (printed under "usage: ctutil " + form).
namespace {

// One definition shared by dump, diff and check, which keeps the spelling the same in each, as
// OptionDef requires. The two empty strings say that it has no second spelling and is a flag that
// takes no value.
constexpr OptionDef kJson = {Option::json, "--json", "", ""};
// An array even for a single option, since CommandDef::options is a span and needs an array to
// point at.
constexpr OptionDef kDumpOptions[] = {kJson};
// Kept apart from kDumpOptions though equal today: an option added to one command must not be
// accepted by the other.
constexpr OptionDef kDiffOptions[] = {kJson};
// The non-empty last field makes this an option with a value, and is the wording for what must
// follow it. Both spellings arrive at the handler as Option::output.
constexpr OptionDef kMapOptions[] = {{Option::output, "-o", "--output", "a file name"}};
// The table can only say which options a command takes, not which exclude each other; run_check
// itself refuses --json together with --sarif.
constexpr OptionDef kCheckOptions[] = {kJson, {Option::sarif, "--sarif", "", ""}, {Option::detail, "--detail", "", ""}};

// The synopsis leaves out the program name, because the usage text puts "ctutil " in front of it.
constexpr UsageLine kListUsage[] = {
    {"list FILE.ct", "the file's version and index: one line per table"},
};
// Two entries for one command: each becomes a line of its own in the general usage text, here one
// per output form.
constexpr UsageLine kDumpUsage[] = {
    {"dump FILE.ct", "every table, its header and rows decoded by field name"},
    {"dump --json FILE.ct", "the same as a JSON document, the description that build reads"},
};
// The adjacent literals join into one text, and the line break inside it starts a continuation
// line. Those lines are indented when printed, so the text carries no leading spaces.
constexpr UsageLine kBuildUsage[] = {
    {"build TABLES.json OUT.ct",
     "writes OUT.ct from a description (\"-\": standard input); the\n"
     "inverse of dump --json (version 0x0300); a bad one writes nothing"},
};
constexpr UsageLine kDiffUsage[] = {
    {"diff OLD.ct NEW.ct",
     "tables and rows added, removed or moved, and the fields that\n"
     "changed; rows are followed by content"},
    {"diff --json OLD.ct NEW.ct", "the same as a JSON document"},
};
// The default page name is repeated here and in the help below, while run_map takes it from its
// own kDefaultPage. Nothing ties them together, so a change must be made in all three places.
constexpr UsageLine kMapUsage[] = {
    {"map APPDIR [-o FILE.html]",
     "one self-contained page that maps the request blocks and items\n"
     "of APPDIR/shared/ct/kplrsq.ct onto their addresses (default\n"
     "FILE: kplrsq-map.html in the working directory; \"-\": standard output)"},
};
// The bar between --json and --sarif tells the user of the exclusion that run_check enforces.
constexpr UsageLine kCheckUsage[] = {
    {"check [--json | --sarif] [--detail] APPDIR",
     "what the next start would make of the plant: errors, mistakes\n"
     "that pass without one, tables that would change; writes nothing"},
};

// Designated initializers must follow the order of the members in CommandDef; a member left out
// keeps its default, so list has no options and the usual exit statuses. The argument count covers
// only what is not an option or its value: map has 1 although its form also shows -o FILE.html. It
// must agree with the indexes the handler uses: run_diff reads arguments[1], so its row needs 2.
// For check, status 2 stands both for errors found in a plant and for a refused call, so a script
// cannot tell them apart by status alone.
constexpr CommandDef kCommands[] = {
    {.name = "list",
     .arguments = 1,
     .form = "list FILE.ct",
     .usage = kListUsage,
     .help =
         "Prints the file's version and its index, one line per table: number, type,\n"
         "name, kind (the record layout ctutil decodes it by, \"-\" when unknown), header\n"
         "length, row length, row count and data offset. Reads the index only, so it\n"
         "also lists files whose tables are damaged.\n"
         "Exit status: 0 listed, 2 error.\n",
     .run = run_list},
    {.name = "dump",
     .arguments = 1,
     .form = "dump [--json] FILE.ct",
     .options = kDumpOptions,
     .usage = kDumpUsage,
     .help =
         "Prints every table: its index entry, then its header and each row decoded by\n"
         "field name (numbers also in hexadecimal, \"none\" for 0xFFFF in an address or\n"
         "reference field, texts quoted). Bytes that no field names and tables of\n"
         "unknown kinds are shown as hexadecimal lines.\n"
         "  --json   the same as a JSON document: the description that build reads;\n"
         "           dump --json and build give back a version 0x0300 file byte for\n"
         "           byte\n"
         "Exit status: 0 dumped, 2 error.\n",
     .run = run_dump},
    {.name = "build",
     .arguments = 2,
     .form = "build TABLES.json OUT.ct",
     .usage = kBuildUsage,
     .help =
         "Writes OUT.ct from a JSON description (\"-\" reads standard input), the exact\n"
         "inverse of dump --json. It writes CT files of version 0x0300 only: the\n"
         "description of an older file needs \"version\": \"0x0300\" (or no version) and\n"
         "then gives its tables in the current layout. A hand-written description may\n"
         "leave out lengths of known layouts, fields (zero) and headers, write numbers\n"
         "as \"0x...\" and carry \"comment\" strings. A bad description writes nothing:\n"
         "the message names the table, row and field; JSON nested more than 64 deep is\n"
         "refused. OUT.ct is replaced only when everything was written.\n"
         "Exit status: 0 written, 2 error.\n",
     .run = run_build},
    {.name = "diff",
     .arguments = 2,
     .form = "diff [--json] OLD.ct NEW.ct",
     .options = kDiffOptions,
     .usage = kDiffUsage,
     .help =
         "Prints what changed from OLD.ct to NEW.ct:\n"
         "  removed/added/moved TABLE (table N)   a table that is only in one file, or\n"
         "                                        whose place among the others changed\n"
         "  TABLE (table N): / TABLE (table N) header:\n"
         "                                        type, lengths or header fields changed,\n"
         "                                        one field a line: old -> new\n"
         "  TABLE (table N) row R removed: KEY    a row only in OLD.ct, R its number there\n"
         "  TABLE (table N) row R added: KEY      a row only in NEW.ct, R its number there;\n"
         "                                        KEY: the fields that name the row\n"
         "  TABLE (table N) row R -> S (KEY):     a row changed (numbered in OLD.ct and\n"
         "                                        NEW.ct), then its changed fields\n"
         "  TABLE (table N) row R -> S moved (KEY)\n"
         "                                        a named row that moved among the others,\n"
         "                                        then its changed fields, if any\n"
         "Rows are aligned by content: a row added or removed shows once and the rows\n"
         "behind it stay silent. READ_TAB, WRITE_TAB and KPL_HDR tables are named by\n"
         "their group as well, as in READ_TAB \"TB\" (table 2); tables of one name and\n"
         "group pair by the rows they have in common, so a table inserted among them\n"
         "shows as one table added. When nothing changed it says so in one line.\n"
         "  --json   the same as one JSON object: \"same\", \"version\", and \"tables\",\n"
         "           one object per table removed, added, moved or changed, with its\n"
         "           \"old\" and \"new\" place, the \"entry\" and \"header\" fields that\n"
         "           changed ({\"field\", \"old\", \"new\"}), \"row_counts\" and \"rows\"\n"
         "Exit status: 0 the files hold the same tables, 1 they differ, 2 error.\n",
     .statuses = "0 same, 1 different, 2 error",
     .run = run_diff},
    {.name = "map",
     .arguments = 1,
     .form = "map APPDIR [-o FILE.html]",
     .options = kMapOptions,
     .usage = kMapUsage,
     .help =
         "Writes one self-contained HTML page of the generated configuration below\n"
         "APPDIR: per server, the read and write request blocks along one byte axis\n"
         "per panel, coloured by poll class, every item as a mark at its address, write\n"
         "items linked to the read items they refer to, overlaps marked (the same items\n"
         "check warns of), and a summary of blocks, items, bytes and requests per poll\n"
         "class. Then prints \"overlapping items: N\" (not when the page goes to\n"
         "standard output). Reads\n"
         "APPDIR/shared/ct/kplrsq.ct and rsq.ct; where kpl.ct is there, runs the\n"
         "generator's stages in memory on it (writing nothing) to number each block as\n"
         "the listing numbers its group and to name the item-file lines and kpl.ct rows\n"
         "that made it. Item files are found from the working directory, as the\n"
         "generator finds them. The page needs no network and no other file.\n"
         "  -o FILE.html   where the page goes (default kplrsq-map.html in the working\n"
         "                 directory; \"-\": standard output)\n"
         "Exit status: 0 written, 2 error.\n",
     .run = run_map},
    {.name = "check",
     .arguments = 1,
     .form = "check [--json | --sarif] [--detail] APPDIR",
     .options = kCheckOptions,
     .usage = kCheckUsage,
     .help =
         "Tells what the next start of the runtime would make of the plant below APPDIR,\n"
         "before it restarts. Runs the generator's own stages in memory on kpl.ct and\n"
         "its item files (found from the working directory, as the generator finds\n"
         "them) and writes nothing below APPDIR: no output, no time stamp, no lock.\n"
         "Prints what the next start does with the driver's configuration, then every\n"
         "error the generator would count and every mistake that passes without one,\n"
         "one per line as compilers print them (FILE:LINE: warning: MESSAGE [code]),\n"
         "each followed by what to do; then the tables of kplrsq.ct and of rsq.ct's\n"
         "KPL_HDR tables that a generation would add, remove, move or change, as diff\n"
         "tells them (the would-be tables are made in memory).\n"
         "  --json     one JSON object with the outcome, errors, warnings, changes and a\n"
         "             summary (the overlapping items, as ctutil map counts them)\n"
         "  --sarif    the errors and warnings as a SARIF 2.1.0 log, for code-scanning\n"
         "             viewers\n"
         "  --detail   what changed in each table, as diff prints it (with --json: \"rows\")\n"
         "Exit status: 0 nothing to report, 1 warnings only, 2 errors or a fatal run,\n"
         "3 nothing to check (no plant, no kpl.ct).\n",
     .statuses = "0 nothing to report, 1 warnings, 2 errors, 3 nothing to check",
     .run = run_check},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed here. It views the
// constant table itself: callers may keep it, and have nothing to free.
std::span<const CommandDef> ctutil_commands() { return kCommands; }
