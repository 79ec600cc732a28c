// Byte images of the tables the generator writes: the runtime configuration
// kplrsq.ct (SERVER_TAB, READ_TAB, WRITE_TAB) and the driver's KPL_HDR tables
// in the RSQ interface's rsq.ct.
//
// Every header and row is built from a record cleared to zero, so bytes that
// no field names are zero. The WRITE_TAB header holds 32-bit values at odd
// offsets, so these records are packed; the static_asserts pin every offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/records.h"

constexpr const char *kServerTabName = "SERVER_TAB";
constexpr const char *kReadTabName = "READ_TAB";
constexpr const char *kWriteTabName = "WRITE_TAB";
constexpr const char *kKplHdrName = "KPL_HDR";

constexpr uint16_t kServerTabType = 2001;
constexpr uint16_t kReadTabType = 2002;
constexpr uint16_t kWriteTabType = 2003;
constexpr uint16_t kKplHdrType = 2001;

constexpr uint16_t kRuntimeVersionNumber = 702;

#pragma pack(push, 1)

struct ServerTabHeader {
  char Version[16];
  uint16_t VersionNumber;
  uint16_t ServerHeaders;
  uint16_t ReadHeaders;
  uint16_t WriteHeaders;
  uint8_t Zero24[216];
};

struct ServerTabRow {
  ServerRecord Server;
  uint8_t Zero368[2544];
};

struct ReadTabHeader {
  char Header[16];
  uint16_t Access;
  uint16_t ReadPrio;
  uint32_t ValueA;  // the star value 1 for star groups
  uint32_t ValueB;
  int32_t RdIdx;
  uint32_t ValueC;  // the star value 2 for star groups
  uint16_t TableNumber;
  uint16_t Boundary;
  uint16_t Server;
  uint8_t Zero42[2];
  int32_t RdIntervalChange;
  int32_t RdIntervalContinous;
  uint16_t ReadItems;
  uint16_t MinAddr;
  uint16_t DataLength;
  uint8_t Zero58[370];
};

struct ReadTabRow {
  char ReadName[128];
  int8_t REcod;
  int8_t Rcod;
  uint16_t Radr;
  int16_t Array;
  int16_t Rlen;
  uint8_t Zero136[20];
  int16_t ReadCode;
  uint8_t Zero158[2];
};

struct WriteTabHeader {
  char Header[16];
  uint16_t Access;
  uint32_t ValueA;  // the star value 1 for star groups
  uint32_t ValueC;  // the star value 2 for star groups
  uint32_t ValueD;
  uint8_t Zero30[2];
  int32_t WrIdx;
  uint16_t TableNumber;
  uint16_t Boundary;
  uint16_t Server;
  uint16_t WriteItems;
  uint8_t Zero44[2];
  uint16_t Fill;  // always 0xFFFF
  uint8_t Zero48[848];
};

struct WriteTabRow {
  char WriteName[128];
  int16_t Wcod;
  uint16_t Wadr;
  int16_t Array;
  int16_t Wlen;
  uint16_t Rref;
  uint8_t Zero138[18];
  int16_t WriteCode;
  uint8_t Zero158[2];
};

// A row of a KPL_HDR table: the bytes from offset 280 of an item on. The
// header of a KPL_HDR table is the group's GroupHeader.
struct KplHdrRow {
  uint8_t Carried0[16];
  uint16_t ReadTagRef;
  uint8_t Carried18[14];
  char Options[24];
  uint16_t WriteTagRef;
  uint8_t Carried58[6];
  uint16_t ReadAddr;
  int16_t ReadCode;
  uint16_t WriteAddr;
  int16_t WriteCode;
};

#pragma pack(pop)

static_assert(sizeof(ServerTabHeader) == 240);
static_assert(offsetof(ServerTabHeader, VersionNumber) == 16);
static_assert(offsetof(ServerTabHeader, ServerHeaders) == 18);
static_assert(offsetof(ServerTabHeader, ReadHeaders) == 20);
static_assert(offsetof(ServerTabHeader, WriteHeaders) == 22);
static_assert(offsetof(ServerTabHeader, Zero24) == 24);

static_assert(sizeof(ServerTabRow) == 2912);
static_assert(offsetof(ServerTabRow, Zero368) == 368);

static_assert(sizeof(ReadTabHeader) == 428);
static_assert(offsetof(ReadTabHeader, Access) == 16);
static_assert(offsetof(ReadTabHeader, ReadPrio) == 18);
static_assert(offsetof(ReadTabHeader, ValueA) == 20);
static_assert(offsetof(ReadTabHeader, ValueB) == 24);
static_assert(offsetof(ReadTabHeader, RdIdx) == 28);
static_assert(offsetof(ReadTabHeader, ValueC) == 32);
static_assert(offsetof(ReadTabHeader, TableNumber) == 36);
static_assert(offsetof(ReadTabHeader, Boundary) == 38);
static_assert(offsetof(ReadTabHeader, Server) == 40);
static_assert(offsetof(ReadTabHeader, Zero42) == 42);
static_assert(offsetof(ReadTabHeader, RdIntervalChange) == 44);
static_assert(offsetof(ReadTabHeader, RdIntervalContinous) == 48);
static_assert(offsetof(ReadTabHeader, ReadItems) == 52);
static_assert(offsetof(ReadTabHeader, MinAddr) == 54);
static_assert(offsetof(ReadTabHeader, DataLength) == 56);
static_assert(offsetof(ReadTabHeader, Zero58) == 58);

static_assert(sizeof(ReadTabRow) == 160);
static_assert(offsetof(ReadTabRow, REcod) == 128);
static_assert(offsetof(ReadTabRow, Rcod) == 129);
static_assert(offsetof(ReadTabRow, Radr) == 130);
static_assert(offsetof(ReadTabRow, Array) == 132);
static_assert(offsetof(ReadTabRow, Rlen) == 134);
static_assert(offsetof(ReadTabRow, Zero136) == 136);
static_assert(offsetof(ReadTabRow, ReadCode) == 156);
static_assert(offsetof(ReadTabRow, Zero158) == 158);

static_assert(sizeof(WriteTabHeader) == 896);
static_assert(offsetof(WriteTabHeader, Access) == 16);
static_assert(offsetof(WriteTabHeader, ValueA) == 18);
static_assert(offsetof(WriteTabHeader, ValueC) == 22);
static_assert(offsetof(WriteTabHeader, ValueD) == 26);
static_assert(offsetof(WriteTabHeader, Zero30) == 30);
static_assert(offsetof(WriteTabHeader, WrIdx) == 32);
static_assert(offsetof(WriteTabHeader, TableNumber) == 36);
static_assert(offsetof(WriteTabHeader, Boundary) == 38);
static_assert(offsetof(WriteTabHeader, Server) == 40);
static_assert(offsetof(WriteTabHeader, WriteItems) == 42);
static_assert(offsetof(WriteTabHeader, Zero44) == 44);
static_assert(offsetof(WriteTabHeader, Fill) == 46);
static_assert(offsetof(WriteTabHeader, Zero48) == 48);

static_assert(sizeof(WriteTabRow) == 160);
static_assert(offsetof(WriteTabRow, Wcod) == 128);
static_assert(offsetof(WriteTabRow, Wadr) == 130);
static_assert(offsetof(WriteTabRow, Array) == 132);
static_assert(offsetof(WriteTabRow, Wlen) == 134);
static_assert(offsetof(WriteTabRow, Rref) == 136);
static_assert(offsetof(WriteTabRow, Zero138) == 138);
static_assert(offsetof(WriteTabRow, WriteCode) == 156);
static_assert(offsetof(WriteTabRow, Zero158) == 158);

// The KPL_HDR row is exactly the tail of an item.
static_assert(sizeof(KplHdrRow) == kItemRsqSize);
static_assert(offsetof(KplHdrRow, ReadTagRef) == offsetof(ItemRecord, ReadTagRef) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, Carried18) == offsetof(ItemRecord, Carried298) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, Options) == offsetof(ItemRecord, Options) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, WriteTagRef) == offsetof(ItemRecord, WriteTagRef) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, Carried58) == offsetof(ItemRecord, Carried338) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, ReadAddr) == offsetof(ItemRecord, ReadAddr) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, ReadCode) == offsetof(ItemRecord, ReadCode) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, WriteAddr) == offsetof(ItemRecord, WriteAddr) - kItemRsqOffset);
static_assert(offsetof(KplHdrRow, WriteCode) == offsetof(ItemRecord, WriteCode) - kItemRsqOffset);

// Sizes of the KPL_HDR table.
constexpr uint32_t kKplHdrHeaderSize = sizeof(GroupHeader);
constexpr uint32_t kKplHdrRowSize = sizeof(KplHdrRow);
