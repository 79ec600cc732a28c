// The model the output tests write, built in memory as request building
// would leave it.
#pragma once

#include <string>

#include "model/model.h"
#include "model/vocabulary.h"
#include "tests/support/ct_fixture.h"

namespace output_fixture {

// Groups: TYP-B "B1" whose rows 0, 1, 2 request building reordered to 2, 0,
// 1, read and written, codes of class 4 (0x4B00 + row) and -4097, the first
// byte carried into its KPL_HDR row 0xC0 + row; a TYP-A group with one read
// item; TYP-B "B2" without items. Each header has ValueA 100 + g and each
// group the star value 999, which only a group with a star header takes.
// One server whose options name an item file.
inline ConfigModel output_model() {
  using testing_util::group_definition;
  using testing_util::group_header;
  using testing_util::item_record;
  ConfigModel m(1, 3);
  m.servers[0] = testing_util::server_record("S1", "ident", "FILE=items.txt Mux=2");
  const char *names[] = {"B1", "A1", "B2"};
  const uint32_t types[] = {kTypbTable, kTypaTable, kTypbTable};
  for (uint32_t g = 0; g < 3; ++g) {
    m.definitions[g] = group_definition(names[g]);
    m.headers[g] = group_header(names[g], "5,60");
    m.headers[g].ValueA = 100 + g;
    m.states[g].Type = types[g];
    m.states[g].StarValue1 = 999;
  }
  for (int16_t k : {2, 0, 1}) {
    ItemRecord i = item_record({.Item = k,
                                .Rref = kNone16,
                                .ReadName = "R" + std::to_string(k),
                                .WriteName = "W" + std::to_string(k),
                                .Rcod = 0,
                                .Wcod = 0,
                                .ReadTagRef = 0,
                                .Options = "Mux*=3",
                                .WriteTagRef = 0,
                                .ReadAddr = static_cast<uint16_t>(10 * k),
                                .ReadCode = static_cast<int16_t>(0x4B00 + k),
                                .WriteCode = -4097});
    i.Carried280[0] = static_cast<uint8_t>(0xC0 + k);
    m.states[0].Items.push_back(i);
  }
  m.states[0].ReadItems = 3;
  m.states[0].WriteItems = 3;
  m.states[1].Items = {item_record({.Rref = kNone16, .ReadName = "A", .Rcod = 0, .Wcod = -1, .ReadCode = 0x4B00})};
  m.states[1].ReadItems = 1;
  return m;
}

}  // namespace output_fixture
