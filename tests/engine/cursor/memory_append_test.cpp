// An in-memory table held by one cursor appends its records apart from the
// cache and writes them into the memory file a run at a time. None of that
// may show: a record is found and read as soon as it is appended, by the
// cursor that appended it and by another, and an append refused or a
// transaction rolled back leaves the same records, byte for byte, as a
// shared table of the same directory, which appends through the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/storage/data_file.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

TTableDefinition Lineas() {
  return MakeDefinition({{"Id", ftInteger}, {"Texto", ftString, 40}, {"Codigo", ftInteger}},
                        {{"", {1}, true}, {"PorCodigo", {3}}});
}

std::string TextoDe(std::int32_t id) {
  return "linea " + std::to_string(id) + std::string(static_cast<std::size_t>(id % 13), '*');
}

void Linea(TRecordBuffer& r, std::int32_t id) {
  r.Clear();
  r.Int("Id", id).Text("Texto", TextoDe(id)).Int("Codigo", id % 17);
}

// What a table holds: its records' bytes as the memory file has them, the
// file's length, the header's counts and the walks through both indexes.
struct TEstado {
  std::vector<std::uint8_t> registros;
  std::uint64_t tamano = 0;
  std::uint32_t ranuras = 0;
  std::int32_t vivos = 0;
  std::vector<std::int32_t> porId;
  std::vector<std::int32_t> porCodigo;
};

class MemoryTableAppend : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    memoria = session->OpenDataDirectory("Memory", "");
    ASSERT_TRUE(memoria->IsMemory());
  }

  std::unique_ptr<TDataCursor> Nueva(const std::string& nombre, bool exclusiva,
                                     const std::string& clave = {}) {
    TTableDefinition d = Lineas();
    if (!clave.empty()) {
      d.Info.Encrypted = true;
      d.Password = clave;
    }
    TDataTable& t = memoria->CreateTable(nombre, "", false, d);
    memoria->CloseTable(t, false, false, false, false);
    return Open(nombre, exclusiva, memoria);
  }

  static void Anade(TDataCursor& c, std::int32_t desde, std::int32_t hasta) {
    TRecordBuffer r(c);
    for (std::int32_t id = desde; id <= hasta; ++id) {
      Linea(r, id);
      c.AppendRecord(r.Span(), false);
    }
  }

  static std::vector<std::int32_t> Recorre(TDataCursor& c, std::uint8_t indice) {
    c.SwitchToIndex(indice);
    c.SetToBegin();
    std::vector<std::int32_t> ids;
    TRecordBuffer r(c);
    while (c.GetNextRecord(r.Span()) == 0) {
      EXPECT_EQ(r.GetText("Texto"), TextoDe(r.GetInt("Id")));
      ids.push_back(r.GetInt("Id"));
    }
    return ids;
  }

  static TEstado Estado(TDataCursor& c) {
    TEstado e;
    // Written whole, as a close would write it; the header's own bytes
    // carry the time of the write, so only the records are compared.
    c.FlushBuffers(true, false, true, true, false);
    TDataFile& f = c.Table().DataFile();
    e.tamano = f.IO()->GetSize();
    e.ranuras = f.GetBufferCount();
    e.vivos = c.GetTotalRecordCount();
    const std::uint64_t bytes = e.tamano - f.GetFirstBufferOffset();
    e.registros.assign(bytes, 0xFF);
    EXPECT_EQ(f.IO()->ReadAt(f.GetFirstBufferOffset(), e.registros.data(),
                             static_cast<std::uint32_t>(bytes)),
              static_cast<std::int64_t>(bytes));
    e.porId = Recorre(c, 0);
    e.porCodigo = Recorre(c, 1);
    return e;
  }

  static void Iguales(const TEstado& compartida, const TEstado& exclusiva) {
    EXPECT_EQ(exclusiva.tamano, compartida.tamano);
    EXPECT_EQ(exclusiva.ranuras, compartida.ranuras);
    EXPECT_EQ(exclusiva.vivos, compartida.vivos);
    EXPECT_TRUE(exclusiva.registros == compartida.registros) << "the records differ";
    EXPECT_EQ(exclusiva.porId, compartida.porId);
    EXPECT_EQ(exclusiva.porCodigo, compartida.porCodigo);
  }

  TDataDirectory* memoria = nullptr;
};

// Each record is looked up by its key right after it went in, and now and
// then the whole table is walked through its other index while the load
// goes on; the indexes built after the load read every record back. A
// record left only in the run would be missing or read as zeros.
TEST_F(MemoryTableAppend, ARecordIsFoundAsSoonAsItIsAppended) {
  auto c = Nueva("Vista", true);
  // Held alone, the table is not open to another cursor.
  EXPECT_THROW(Open("Vista", false, memoria), EQuarixEngineError);
  TRecordBuffer r(*c);
  TRecordBuffer clave(*c);
  TRecordBuffer leido(*c);
  constexpr std::int32_t kLineas = 3000;
  for (std::int32_t id = 1; id <= kLineas; ++id) {
    Linea(r, id);
    c->AppendRecord(r.Span(), false);
    if (id % 250 == 0) {
      const std::vector<std::int32_t> ids = Recorre(*c, 1);
      ASSERT_EQ(ids.size(), static_cast<std::size_t>(id));
      c->SwitchToIndex(0);
    }
    if (id % 7 != 0) continue;
    clave.Clear();
    clave.Int("Id", id);
    ASSERT_TRUE(c->FindRecordKey(clave.Span(), leido.Span())) << id;
    EXPECT_EQ(leido.GetText("Texto"), TextoDe(id));
    EXPECT_EQ(leido.GetInt("Codigo"), id % 17);
    EXPECT_EQ(c->GetTotalRecordCount(), id);
  }
  const TEstado visto = Estado(*c);
  EXPECT_EQ(visto.porId.size(), static_cast<std::size_t>(kLineas));
  EXPECT_EQ(visto.porCodigo.size(), static_cast<std::size_t>(kLineas));
  EXPECT_EQ(visto.ranuras, static_cast<std::uint32_t>(kLineas));
  // Appended after the last read, so that the build meets records only
  // the run holds.
  Anade(*c, kLineas + 1, kLineas + 100);
  TTableMaintenance::For(*c)->AddSecondaryIndex(
      MakeDefinition({{"Id", ftInteger}, {"Texto", ftString, 40}, {"Codigo", ftInteger}},
                     {{"", {1}, true}, {"PorTexto", {2}}})
          .Indexes[1],
      false, false, false);
  EXPECT_EQ(Recorre(*c, 2).size(), static_cast<std::size_t>(kLineas + 100));
}

struct TFallo : std::runtime_error {
  TFallo() : std::runtime_error("injected") {}
};

// A load that fails part way: the append is refused, the load goes on,
// and the table holds what a table appending through the cache holds after
// the same steps. A repeated key is refused before the record is written;
// a failure after the record and its keys went in undoes them, and the
// next append takes the same slot.
TEST_F(MemoryTableAppend, AnAppendRefusedPartWayLeavesWhatTheCacheLeaves) {
  int n = 0;
  for (const bool escrito : {false, true}) {
    SCOPED_TRACE(escrito ? "undone after it was written" : "a repeated key");
    TEstado fallidas[2];
    TEstado estados[2];
    for (const bool exclusiva : {false, true}) {
      SCOPED_TRACE(exclusiva ? "held alone" : "shared");
      auto c = Nueva("Rechazo" + std::to_string(n++), exclusiva);
      Anade(*c, 1, 700);
      TRecordBuffer r(*c);
      if (escrito) {
        Linea(r, 5000);
        c->SetTestPointHook([](TDataCursor::TCursorTestPoint at) {
          if (at == TDataCursor::TCursorTestPoint::WordsWritten) throw TFallo();
        });
        EXPECT_THROW(c->AppendRecord(r.Span(), false), TFallo);
        c->SetTestPointHook({});
      } else {
        Linea(r, 350);
        EXPECT_THROW(c->AppendRecord(r.Span(), false), EQuarixEngineError);
      }
      EXPECT_EQ(c->GetTotalRecordCount(), 700);
      // Written out now, a record undone would leave the file longer.
      fallidas[exclusiva] = Estado(*c);
      Anade(*c, 701, 900);
      estados[exclusiva] = Estado(*c);
      if (HasFailure()) return;
    }
    EXPECT_EQ(fallidas[1].ranuras, 700u);
    Iguales(fallidas[0], fallidas[1]);
    EXPECT_EQ(estados[1].porId.size(), 900u);
    EXPECT_EQ(estados[1].ranuras, 900u);
    Iguales(estados[0], estados[1]);
  }
}

// Records appended before a transaction stay, those appended in it go, and
// the appends after it take the rolled-back records' slots.
TEST_F(MemoryTableAppend, ARolledBackTransactionLeavesWhatTheCacheLeaves) {
  TEstado estados[2];
  for (const bool exclusiva : {false, true}) {
    SCOPED_TRACE(exclusiva ? "held alone" : "shared");
    auto c = Nueva(exclusiva ? "DeshechaX" : "DeshechaC", exclusiva);
    Anade(*c, 1, 500);
    memoria->StartTransaction();
    Anade(*c, 501, 800);
    EXPECT_EQ(c->GetTotalRecordCount(), 800);
    memoria->Rollback();
    EXPECT_EQ(c->GetTotalRecordCount(), 500);
    Anade(*c, 1001, 1100);
    estados[exclusiva] = Estado(*c);
    if (HasFailure()) return;
  }
  ASSERT_EQ(estados[1].porId.size(), 600u);
  EXPECT_EQ(estados[1].porId[499], 500);
  EXPECT_EQ(estados[1].porId[500], 1001);
  EXPECT_EQ(estados[1].ranuras, 600u);
  Iguales(estados[0], estados[1]);
}

// An enciphered table held alone stages each record enciphered as it
// goes into the run. Read back, by key and through an index built after
// the load, the records are what went in; and the memory file holds the
// bytes a shared table of the same password holds, which the cache
// enciphers as it writes them.
TEST_F(MemoryTableAppend, AnEncipheredTableHeldAloneHoldsWhatTheCacheHolds) {
  TEstado estados[2];
  for (const bool exclusiva : {false, true}) {
    SCOPED_TRACE(exclusiva ? "held alone" : "shared");
    auto c = Nueva(exclusiva ? "CifradaX" : "CifradaC", exclusiva, "Cl4ve");
    ASSERT_TRUE(c->Table().DataFile().Header().Encrypted);
    Anade(*c, 1, 1500);
    TRecordBuffer clave(*c);
    TRecordBuffer leido(*c);
    for (std::int32_t id = 3; id <= 1500; id += 149) {
      clave.Clear();
      clave.Int("Id", id);
      ASSERT_TRUE(c->FindRecordKey(clave.Span(), leido.Span())) << id;
      EXPECT_EQ(leido.GetText("Texto"), TextoDe(id));
    }
    // Records only the run holds; held alone, an index build reads them
    // back too.
    Anade(*c, 1501, 1540);
    if (exclusiva) {
      TTableMaintenance::For(*c)->AddSecondaryIndex(
          MakeDefinition({{"Id", ftInteger}, {"Texto", ftString, 40}, {"Codigo", ftInteger}},
                         {{"", {1}, true}, {"PorTexto", {2}}})
              .Indexes[1],
          false, false, false);
      EXPECT_EQ(Recorre(*c, 2).size(), 1540u);
    }
    estados[exclusiva] = Estado(*c);
    if (HasFailure()) return;
  }
  const std::string claro = TextoDe(777);
  EXPECT_EQ(std::search(estados[1].registros.begin(), estados[1].registros.end(), claro.begin(),
                        claro.end()),
            estados[1].registros.end())
      << "a record went into the file as plain text";
  EXPECT_EQ(estados[1].porId.size(), 1540u);
  Iguales(estados[0], estados[1]);
}

}  // namespace
}  // namespace quarix
