// Byte images of the configuration records stored in CT files.
//
// Each record has exactly the layout of its CT table record: fields at fixed
// offsets, little-endian numbers, texts ended by a zero byte inside their
// field (or filling it). The layouts need no padding; the static_asserts below
// pin every offset, so records can be read from and written to files whole.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");

// The header of a server table (type 1) of the source configuration.
struct ServerRecord {
  char ServerName[16];
  char ServerIdent[256];
  char ServerOptions[96];
};

// One row of a server table, or one parsed line of an ASCII item file.
struct GroupDefinition {
  char Header[16];
  char Item[128];
  char FirstElem[12];
  uint16_t Access;
  int16_t Nr;
  uint16_t ReadPrio;
  uint8_t Unused162[2];
};

// The header of a TYP-A (type 2) or TYP-B (type 3) table.
struct GroupHeader {
  char TableName[16];
  char Intervals[36];
  uint32_t ValueA;
  uint32_t ValueB;
  uint32_t ValueC;
  uint32_t ValueD;
  int16_t RdIdx;
  uint16_t IdxFill;
  int16_t WrIdx;
  uint8_t Unused74[2];
  uint8_t DataType;
  uint8_t DataSize;
  uint8_t Unused78[2];
};

// One item; also one row of a TYP-B table. Bytes 280 to 351 are one row of
// the group's table in the RSQ interface's file.
struct ItemRecord {
  int16_t Item;
  uint16_t Rref;
  char ReadName[128];
  char WriteName[128];
  uint16_t Radr;
  uint16_t Wadr;
  int16_t Array;
  int16_t Rlen;
  int8_t REcod;
  int8_t Rcod;
  int16_t Wcod;
  int16_t Rofs;
  int16_t Wofs;
  int16_t Wlen;
  uint8_t Unused278[2];
  uint8_t Carried280[16];
  uint16_t ReadTagRef;
  uint8_t Carried298[14];
  char Options[24];
  uint16_t WriteTagRef;
  uint8_t Carried338[6];
  uint16_t ReadAddr;
  int16_t ReadCode;
  uint16_t WriteAddr;
  int16_t WriteCode;
};

constexpr uint16_t kNone16 = 0xFFFF;

constexpr std::size_t kServerRecordSize = 368;
constexpr std::size_t kGroupDefinitionSize = 164;
constexpr std::size_t kGroupHeaderSize = 80;
constexpr std::size_t kItemRecordSize = 352;
// The part of an item that is a row of the RSQ interface's table.
constexpr std::size_t kItemRsqOffset = 280;
constexpr std::size_t kItemRsqSize = 72;

static_assert(sizeof(ServerRecord) == kServerRecordSize);
static_assert(offsetof(ServerRecord, ServerName) == 0);
static_assert(offsetof(ServerRecord, ServerIdent) == 16);
static_assert(offsetof(ServerRecord, ServerOptions) == 272);

static_assert(sizeof(GroupDefinition) == kGroupDefinitionSize);
static_assert(offsetof(GroupDefinition, Header) == 0);
static_assert(offsetof(GroupDefinition, Item) == 16);
static_assert(offsetof(GroupDefinition, FirstElem) == 144);
static_assert(offsetof(GroupDefinition, Access) == 156);
static_assert(offsetof(GroupDefinition, Nr) == 158);
static_assert(offsetof(GroupDefinition, ReadPrio) == 160);
static_assert(offsetof(GroupDefinition, Unused162) == 162);

static_assert(sizeof(GroupHeader) == kGroupHeaderSize);
static_assert(offsetof(GroupHeader, TableName) == 0);
static_assert(offsetof(GroupHeader, Intervals) == 16);
static_assert(offsetof(GroupHeader, ValueA) == 52);
static_assert(offsetof(GroupHeader, ValueB) == 56);
static_assert(offsetof(GroupHeader, ValueC) == 60);
static_assert(offsetof(GroupHeader, ValueD) == 64);
static_assert(offsetof(GroupHeader, RdIdx) == 68);
static_assert(offsetof(GroupHeader, IdxFill) == 70);
static_assert(offsetof(GroupHeader, WrIdx) == 72);
static_assert(offsetof(GroupHeader, DataType) == 76);
static_assert(offsetof(GroupHeader, DataSize) == 77);
static_assert(offsetof(GroupHeader, Unused78) == 78);

static_assert(sizeof(ItemRecord) == kItemRecordSize);
static_assert(offsetof(ItemRecord, Item) == 0);
static_assert(offsetof(ItemRecord, Rref) == 2);
static_assert(offsetof(ItemRecord, ReadName) == 4);
static_assert(offsetof(ItemRecord, WriteName) == 132);
static_assert(offsetof(ItemRecord, Radr) == 260);
static_assert(offsetof(ItemRecord, Wadr) == 262);
static_assert(offsetof(ItemRecord, Array) == 264);
static_assert(offsetof(ItemRecord, Rlen) == 266);
static_assert(offsetof(ItemRecord, REcod) == 268);
static_assert(offsetof(ItemRecord, Rcod) == 269);
static_assert(offsetof(ItemRecord, Wcod) == 270);
static_assert(offsetof(ItemRecord, Rofs) == 272);
static_assert(offsetof(ItemRecord, Wofs) == 274);
static_assert(offsetof(ItemRecord, Wlen) == 276);
static_assert(offsetof(ItemRecord, Carried280) == kItemRsqOffset);
static_assert(offsetof(ItemRecord, ReadTagRef) == 296);
static_assert(offsetof(ItemRecord, Carried298) == 298);
static_assert(offsetof(ItemRecord, Options) == 312);
static_assert(offsetof(ItemRecord, WriteTagRef) == 336);
static_assert(offsetof(ItemRecord, Carried338) == 338);
static_assert(offsetof(ItemRecord, ReadAddr) == 344);
static_assert(offsetof(ItemRecord, ReadCode) == 346);
static_assert(offsetof(ItemRecord, WriteAddr) == 348);
static_assert(offsetof(ItemRecord, WriteCode) == 350);
static_assert(kItemRsqOffset + kItemRsqSize == kItemRecordSize);
