#!/usr/bin/env bash
# The pages of ctutil map in a real browser (headless Chromium, no network):
#
#   tests/browser/map_test.sh BUILD_DIR
#
# 1. The example plant, generated as make demo does it, in a directory with
#    a non-ASCII name and with one item renamed to a non-ASCII name, mapped
#    from inside its directory (`ctutil map .`): the page is titled with the
#    directory's name, loads without a console error or a blocked request,
#    draws one block mark per READ_TAB and WRITE_TAB of kplrsq.ct and one
#    item mark per row, the search finds the non-ASCII item and lights its
#    mark, and the page is the same byte for byte when made again; lanes of
#    different units share one byte axis; a click on a block lists its items,
#    fits the axis to it and names its group and the lines or rows that made
#    it; a click on an item fits its block; pointing at a write item lights
#    the read item it reads back and draws the line between them. Without
#    kpl.ct the page says the sources are unknown. A screenshot at
#    1366 x 900 is kept as BUILD_DIR/browser-test/example-map.png.
# 2. A synthetic plant of 200 000 items (bench/plant_synth): its page loads
#    without error within LOAD_BOUND seconds of wall time (browser start
#    included), draws only the lanes on screen, and the search finds and
#    shows an item in the middle of its largest block. The moment its first
#    lanes were drawn (the page's performance mark) is printed, not judged.
#
# The page writes what it drew, what the search found and every error it saw
# into its #selfcheck element; the test reads that from the DOM that
# Chromium dumps after the page has loaded. Nothing depends on timing but the
# one generous load bound.
set -euo pipefail

build=$(cd "$1" && pwd)
ctutil=$build/ctutil
generator=$build/dad_avaz
synth=$build/bench/plant_synth
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$build/browser-test
LOAD_BOUND=${LOAD_BOUND:-90}
browser=/usr/bin/chromium

failures=0
passes=0
fail() { echo "test-browser: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "test-browser: ok: $*"; passes=$((passes + 1)); }

for program in "$ctutil" "$generator" "$synth" "$browser"; do
  [ -x "$program" ] || { echo "test-browser: $program is missing" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"

# Chromium with a fresh profile and everything that would reach out switched off.
chromium_run() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  timeout -k 10 300 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
    --disable-default-apps --mute-audio --hide-scrollbars --user-data-dir="$profile" \
    --window-size=1366,900 --virtual-time-budget=10000 "$@" 2>>"$work/chromium.log"
  rm -rf "$profile"
}

# The value of one attribute of the self-check element in a dumped DOM.
selfcheck() {
  grep -o '<div id="selfcheck"[^>]*>' "$1" | sed -n "s/.* data-$2=\"\\([^\"]*\\)\".*/\\1/p"
}

# Block and row counts of the READ_TABs and WRITE_TABs of a kplrsq.ct.
count_tables() {
  "$ctutil" list "$1" | awk '$2 == 2002 || $2 == 2003 { blocks++; rows += $7 } END { print blocks + 0, rows + 0 }'
}

# $1 dumped DOM, $2 what, $3 attribute, $4 expected value
expect_attr() {
  local got
  got=$(selfcheck "$1" "$3")
  if [ "$got" = "$4" ]; then pass "$2: $3 = $4"; else fail "$2: $3 is '$got', not '$4'"; fi
}

# --- 1. The example plant -----------------------------------------------------
app="$work/Anlage Süd"
mkdir -p "$app/shared/ct"
cp "$repo"/examples/plant/*.txt "$app/"
# One item named beyond ASCII (a JSON escape for the A with diaeresis);
# kpl.ct holds it in Windows-1252.
sed 's/"V102.CMD"/"V102.ST\\u00c4RKE"/' "$repo/examples/plant/kpl.json" > "$work/kpl.json"
grep -q 'V102.ST\\u00c4RKE' "$work/kpl.json" || { echo "test-browser: the item was not renamed" >&2; exit 1; }
"$ctutil" build "$work/kpl.json" "$app/shared/ct/kpl.ct"
"$ctutil" build "$repo/examples/plant/rsq.json" "$app/shared/ct/rsq.ct"
status=0
(cd "$app" && "$generator" -V0 -A"$app" > "$app/listing.txt") || status=$?
[ $status -eq 1 ] || { cat "$app/listing.txt"; echo "test-browser: the generator exited with $status on the example plant" >&2; exit 1; }
(cd "$app" && "$ctutil" map . -o "$work/example-map.html" > /dev/null)
(cd "$app" && "$ctutil" map . -o "$work/example-map-again.html" > /dev/null)
if cmp -s "$work/example-map.html" "$work/example-map-again.html"; then pass "example: the page is the same when made again"; else fail "example: two runs gave different pages"; fi

read -r blocks rows < <(count_tables "$app/shared/ct/kplrsq.ct")
# Rows of the second block (READ_TAB TANKS of 1POLL), which a click lists.
second_rows=$("$ctutil" list "$app/shared/ct/kplrsq.ct" | awk '$2 == 2002 || $2 == 2003 { print $7 }' | sed -n 2p)
known="FARM.V102.STÄRKE"
known_in_address="FARM.V102.ST%C3%84RKE"
# A write item that reads back the read item of the same name.
echoed="P2.DOSE.SETPOINT"
chromium_run --dump-dom "file://$work/example-map.html#click=1&hover=$echoed&find=$known_in_address" > "$work/example-dom.html"
expect_attr "$work/example-dom.html" example state ready
expect_attr "$work/example-dom.html" example errors 0
expect_attr "$work/example-dom.html" example title "Request map: Anlage Süd"
expect_attr "$work/example-dom.html" example blocks "$blocks"
expect_attr "$work/example-dom.html" example items "$rows"
expect_attr "$work/example-dom.html" example block-marks "$blocks"
expect_attr "$work/example-dom.html" example item-marks "$rows"
expect_attr "$work/example-dom.html" example agg-marks 0
expect_attr "$work/example-dom.html" example hit-marks 1
# The tank farm's read and write panels each hold lanes of units 2 and 4.
expect_attr "$work/example-dom.html" "example, lanes of units 2 and 4 in one panel" mixed-unit-panels 2
expect_attr "$work/example-dom.html" "example, lanes of units 2 and 4 in one panel" one-scale yes
expect_attr "$work/example-dom.html" "example, a click on block 1" listed "$second_rows"
expect_attr "$work/example-dom.html" "example, a click on block 1" click-fitted yes
expect_attr "$work/example-dom.html" "example, a click on block 1 (the listing's group 1)" click-label "1 TANKS"
expect_attr "$work/example-dom.html" "example, a click on block 1" click-origins \
  "made from: kpl.ct TANKFARM row 0, kpl.ct TANKFARM row 1"
expect_attr "$work/example-dom.html" "example, pointing at write item $echoed" linked "$echoed"
expect_attr "$work/example-dom.html" "example, pointing at write item $echoed" link-lines 1
case "$(selfcheck "$work/example-dom.html" tip)" in
  *"reads back $echoed at address"*) pass "example: the hover names the read item that $echoed reads back" ;;
  *) fail "example: the hover shows '$(selfcheck "$work/example-dom.html" tip)'" ;;
esac
found=$(selfcheck "$work/example-dom.html" found)
case "$found" in
  "$known @ TANKFARM, group 3 &quot;VALVES&quot;, READ_TAB 2, row "*) pass "example: the search shows where $known sits: $found" ;;
  *) fail "example: the search for $known found '$found'" ;;
esac
[ -z "$(selfcheck "$work/example-dom.html" error-text)" ] || fail "example: $(selfcheck "$work/example-dom.html" error-text)"

# The block of the item file's line, a click on an item (its block is
# fitted and listed with the item marked), and what pointing at an item of
# read class 1 says about its length.
chromium_run --dump-dom "file://$work/example-map.html#click=0&clickitem=FARM.V101.POS&find=FARM.V101.POS" > "$work/example-dom-2.html"
expect_attr "$work/example-dom-2.html" "example, block 0" click-label "0 TANKS"
expect_attr "$work/example-dom-2.html" "example, block 0" click-origins "made from: tankfarm.txt line 1"
expect_attr "$work/example-dom-2.html" "example, a click on item FARM.V101.POS" item-fitted yes
expect_attr "$work/example-dom-2.html" "example, a click on item FARM.V101.POS" item-listed 1
expect_attr "$work/example-dom-2.html" "example, second load" errors 0
# ReadCode 0x0B00 (code class 0) is read class 1: 16 bytes of block header.
case "$(selfcheck "$work/example-dom-2.html" found-tip)" in
  *"length 32 bytes (4 × 4 + 16 bytes of block header, read class 1)"*"Rcod (read class) 1, ReadCode 0x0b00 (code class 0)"*)
    pass "example: FARM.V101.POS explains its 16 bytes of block header" ;;
  *) fail "example: FARM.V101.POS is shown as '$(selfcheck "$work/example-dom-2.html" found-tip)'" ;;
esac

# Without kpl.ct nothing is guessed.
bare=$work/bare
mkdir -p "$bare/shared/ct"
cp "$app/shared/ct/kplrsq.ct" "$app/shared/ct/rsq.ct" "$bare/shared/ct/"
"$ctutil" map "$bare" -o "$work/bare-map.html" > /dev/null
if grep -q "without kpl.ct the blocks' groups and sources are unknown" "$work/bare-map.html" &&
   ! grep -q 'made from: kpl' "$work/bare-map.html"; then
  pass "without kpl.ct: the sources are said to be unknown"
else
  fail "without kpl.ct: the page does not say that the sources are unknown"
fi

rm -f "$work/example-map.png"
chromium_run --screenshot="$work/example-map.png" "file://$work/example-map.html" > /dev/null
if [ "$(head -c 8 "$work/example-map.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; then
  pass "example: screenshot in $work/example-map.png"
else
  fail "example: no screenshot"
fi

# --- 2. A plant of 200 000 items ----------------------------------------------
big=$work/plant_200000
mkdir -p "$big/shared/ct"
"$synth" "$big" 200000 > "$big/synth.txt"
(cd "$big" && "$generator" -V0 -A"$big" > "$big/listing.txt") || true
"$ctutil" map "$big" -o "$work/plant-200000-map.html" > /dev/null
read -r big_blocks big_rows < <(count_tables "$big/shared/ct/kplrsq.ct")
# The middle row of the largest read block: at the block's full width its
# items are summed into columns, so showing it takes zooming in.
read -r largest last < <("$ctutil" dump "$big/shared/ct/kplrsq.ct" | awk '
  /^table [0-9]+ "/ { reading = ($3 == "\"READ_TAB\":"); rows = 0; for (i = 1; i < NF; ++i) if ($(i + 1) == "rows") rows = $i; row = 0 }
  reading && $1 == "ReadName" { ++row; if (row == int(rows / 2) + 1 && rows > best) { best = rows; name = $2; gsub(/"/, "", name) } }
  END { print best, name }')
start=$(date +%s%N)
chromium_run --dump-dom "file://$work/plant-200000-map.html#find=$last" > "$work/plant-200000-dom.html"
end=$(date +%s%N)
seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
expect_attr "$work/plant-200000-dom.html" "200 000 items" state ready
expect_attr "$work/plant-200000-dom.html" "200 000 items" errors 0
expect_attr "$work/plant-200000-dom.html" "200 000 items" blocks "$big_blocks"
expect_attr "$work/plant-200000-dom.html" "200 000 items" items "$big_rows"
expect_attr "$work/plant-200000-dom.html" "200 000 items" hit-marks 1
drawn=$(selfcheck "$work/plant-200000-dom.html" block-marks)
if [ -n "$drawn" ] && [ "$drawn" -gt 0 ] && [ "$drawn" -lt "$big_blocks" ]; then
  pass "200 000 items: $drawn of $big_blocks block lanes drawn (those on screen)"
else
  fail "200 000 items: $drawn of $big_blocks block lanes drawn"
fi
found=$(selfcheck "$work/plant-200000-dom.html" found)
case "$found" in
  "$last @ "*) pass "200 000 items: the search shows where $last (in a block of $largest rows) sits: $found" ;;
  *) fail "200 000 items: the search for $last found '$found'" ;;
esac
if awk -v s="$seconds" -v b="$LOAD_BOUND" 'BEGIN { exit !(s < b) }'; then
  pass "200 000 items ($big_rows rows, $(wc -c < "$work/plant-200000-map.html") bytes): loaded in $seconds s, bound $LOAD_BOUND s; page script ready at $(selfcheck "$work/plant-200000-dom.html" ms) ms"
  echo "test-browser: 200 000 items: first lanes drawn at $(selfcheck "$work/plant-200000-dom.html" first-lanes-ms) ms after the page's start (marks: $(selfcheck "$work/plant-200000-dom.html" marks))"
else
  fail "200 000 items: loading took $seconds s, over the bound of $LOAD_BOUND s"
fi

echo "test-browser: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
