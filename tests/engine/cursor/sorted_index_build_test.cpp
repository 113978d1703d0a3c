// An index added to a table that already holds records is written from its
// sorted keys, page after page. It must hold what inserting the same keys
// one by one gives (the same keys, records and order), pass the engine's
// verify, and take later inserts and deletes like any other tree.
#include <algorithm>
#include <random>

#include "cursor_test_helpers.h"
#include "engine/cursor/cursor_sorted_index.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

namespace {

constexpr std::int32_t kPageSize = 1024;

constexpr TLocaleId kSpanish = 0x0C0A;

TTableDefinition Cuentas(const std::vector<TIndexDef>& secundarios, TLocaleId locale = 0) {
  std::vector<TIndexDef> indexes{{"", {1}, true}};
  indexes.insert(indexes.end(), secundarios.begin(), secundarios.end());
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 24}, {"Codigo", ftInteger}},
                        indexes, kPageSize, locale);
}

// Record i of the fixture: distinct Ids out of order, names that repeat in
// both letter cases and differ in length (so that packed leaves differ in
// size), codes that repeat and may be NULL.
void Fila(TRecordBuffer& r, int i) {
  r.Clear();
  std::string nombre = "Cuenta " + std::to_string(i % 37) + std::string(i % 9, 'x');
  if (i % 2 == 1) std::transform(nombre.begin(), nombre.end(), nombre.begin(), ::toupper);
  r.Int("Id", (i * 7919) % 100003).Text("Nombre", nombre);
  if (i % 11 == 0)
    r.Null("Codigo");
  else
    r.Int("Codigo", i % 50);
}

struct TCaso {
  const char* nombre;
  TIndexDef indice;
  TLocaleId locale = 0;
};

const TCaso kCasos[] = {
    {"repeated codes and NULLs", {"PorCodigo", {3}}},
    {"names without regard to case", {"PorNombre", {2}, false, true}},
    {"descending code, then name", {"CodigoNombre", {3, 2}, false, false, {true, false}}},
    {"full compression", {"Comprimido", {2, 3}, false, false, {}, icFull}},
    {"leading bytes compressed", {"Cabeza", {2}, false, false, {}, icDuplicateByte}},
    {"trailing bytes compressed", {"Cola", {2}, false, true, {}, icTrailingByte}},
    {"unique code and Id", {"Unico", {3, 1}, true}},
    // A collation that interleaves the letter cases, which their bytes do not.
    {"names in a locale's collation", {"Collado", {2}}, kSpanish},
    {"code, then name in a locale's collation", {"CodigoCollado", {3, 2}}, kSpanish},
};

}  // namespace

class SortedIndexBuild : public CursorTest {
 protected:
  // One table holding every case's index that sorts without a locale.
  static TTableDefinition CuentasSinLocale() {
    std::vector<TIndexDef> defs;
    for (const TCaso& caso : kCasos)
      if (caso.locale == 0) defs.push_back(caso.indice);
    return Cuentas(defs);
  }
  // n records, every seventh then deleted, so that the build passes over
  // deleted slots.
  void Llena(const std::string& tabla, int n) {
    auto c = Open(tabla);
    TRecordBuffer r(*c);
    for (int i = 0; i < n; ++i) {
      Fila(r, i);
      c->AppendRecord(r.Span(), false);
    }
    for (int i = 0; i < n; i += 7) {
      r.Clear();
      r.Int("Id", (i * 7919) % 100003);
      ASSERT_TRUE(c->FindKey(false, r.Span(), r.Span(), 0, false, 0));
      c->DeleteRecord(r.Span());
    }
  }

  struct TArbol {
    std::vector<std::vector<std::uint8_t>> claves;
    std::vector<std::uint32_t> registros;
    std::vector<std::int32_t> ids;  // the walk through the index
  };

  // The tree of index slot 1, checked with the primary's and the free list,
  // and a walk of the records through it.
  TArbol Arbol(TDataCursor& c) {
    TTreeCheck check(c);
    c.SwitchToIndex(0);
    check.CheckIndex();
    c.SwitchToIndex(1);
    check.CheckIndex();
    check.CheckFreePages(c.Table());
    TArbol a{check.keys, check.records, {}};
    c.SetToBegin();
    TRecordBuffer r(c);
    while (c.GetNextRecord(r.Span()) == 0) a.ids.push_back(r.GetInt("Id"));
    return a;
  }

  // The keys and records of every index slot, each tree checked, and the
  // walk of the records through each.
  std::vector<TArbol> Arboles(TDataCursor& c) {
    std::vector<TArbol> r;
    TTreeCheck check(c);
    for (std::uint32_t n = 0; n <= c.GetIndexCount(); ++n) {
      c.SwitchToIndex(static_cast<std::uint8_t>(n));
      check.CheckIndex();
      TArbol a{check.keys, check.records, {}};
      c.SetToBegin();
      TRecordBuffer reg(c);
      while (c.GetNextRecord(reg.Span()) == 0) a.ids.push_back(reg.GetInt("Id"));
      r.push_back(std::move(a));
    }
    check.CheckFreePages(c.Table());
    return r;
  }

  int Niveles(TDataCursor& c) {
    int niveles = 0;
    std::uint32_t page = c.GetRootPage();
    while (page != 0) {
      TPageBuffer* buffer = c.GetIndexPage(page);
      const TPage& p = buffer->Page();
      page = p.IsNode() ? p.GetEntryRef(1) : 0;
      c.ReleaseIndexPage(buffer);
      ++niveles;
    }
    return niveles;
  }

  bool Verifica(const std::string& tabla) {
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName(tabla);
    c->SetExclusive(true);
    return TTableMaintenance::For(*c)->VerifyTable();
  }
};

TEST_F(SortedIndexBuild, HoldsWhatInsertingKeyByKeyGives) {
  int niveles = 0;  // the most levels a built tree reached
  for (const TCaso& caso : kCasos) {
    // Empty, one leaf, a root node over a few leaves, and several levels.
    for (const int n : {0, 1, 20, 3000}) {
      SCOPED_TRACE(std::string(caso.nombre) + ", " + std::to_string(n) + " records");
      const std::string sufijo = std::to_string(&caso - kCasos) + "_" + std::to_string(n);
      const std::string construida = "Construida" + sufijo;
      const std::string insertada = "Insertada" + sufijo;
      CreateTable(construida, Cuentas({}, caso.locale));
      CreateTable(insertada, Cuentas({caso.indice}, caso.locale));
      Llena(construida, n);
      Llena(insertada, n);
      if (HasFailure()) return;

      auto c = Open(construida, true);
      std::vector<std::uint16_t> progreso;
      c->SetProgressCallback(
          [](void* data, std::uint16_t percent) {
            static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
          },
          &progreso);
      TTableMaintenance::For(*c)->AddSecondaryIndex(Cuentas({caso.indice}).Indexes[1], false, false,
                                                    true);
      ASSERT_FALSE(progreso.empty());
      EXPECT_EQ(progreso.back(), 100);
      EXPECT_TRUE(std::is_sorted(progreso.begin(), progreso.end()));

      auto referencia = Open(insertada, true);
      const TArbol a = Arbol(*c);
      const TArbol b = Arbol(*referencia);
      EXPECT_EQ(a.claves, b.claves);
      EXPECT_EQ(a.registros, b.registros);
      EXPECT_EQ(a.ids, b.ids);
      EXPECT_EQ(a.ids.size(), static_cast<std::size_t>(n - (n + 6) / 7));
      niveles = std::max(niveles, Niveles(*c));
      // Written bottom-up, the leaves are full: fewer pages than the splits
      // of one-by-one inserts leave.
      if (n == 3000) EXPECT_LT(c->GetIndexPageCount(), referencia->GetIndexPageCount());
      c.reset();
      referencia.reset();
      EXPECT_TRUE(Verifica(construida));
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(niveles, 3) << "no tree of several levels was built";
}

// Large builds sort their keys a byte position at a time over the first 16
// bytes and order keys equal that far by the rest. Names sharing their first
// 16 bytes (one run of the whole table, ordered by the tail alone), names
// differing only there, and a code with a name, whose bytes differ on both
// sides of the 8th: each index must hold what inserting key by key gives.
TEST_F(SortedIndexBuild, LargeBuildsOrderKeysTiedOverTheirFirstBytesByTheRest) {
  const std::vector<TIndexDef> indices{{"PorNombre", {2}}, {"CodigoNombre", {3, 2}}};
  const auto llena = [&](const std::string& tabla, bool cola) {
    auto c = Open(tabla);
    TRecordBuffer r(*c);
    for (int i = 0; i < 5000; ++i) {
      // Scrambled, so that neither record order nor a partial order holds.
      const int n = (i * 7919) % 5000;
      const std::string numero = std::to_string(100000 + n * 37 % 5000);
      r.Clear();
      r.Int("Id", i + 1)
          .Text("Nombre", cola ? "Proveedor nacional " + numero.substr(1) : numero + " proveedor")
          .Int("Codigo", n % 300 - 150);
      c->AppendRecord(r.Span(), false);
    }
  };
  for (const bool cola : {true, false}) {
    SCOPED_TRACE(cola ? "names alike in their first 16 bytes" : "names differing at the start");
    const std::string construida = cola ? "ConstruidaCola" : "ConstruidaCabeza";
    const std::string insertada = cola ? "InsertadaCola" : "InsertadaCabeza";
    CreateTable(construida, Cuentas({}));
    CreateTable(insertada, Cuentas(indices));
    llena(construida, cola);
    llena(insertada, cola);
    if (HasFailure()) return;
    auto c = Open(construida, true);
    const TTableDefinition definicion = Cuentas(indices);
    const std::vector<TIndexDesc> descs(definicion.Indexes.begin() + 1, definicion.Indexes.end());
    TTableMaintenance::For(*c)->AddSecondaryIndexes(descs, false, false, false);
    auto referencia = Open(insertada, true);
    const std::vector<TArbol> x = Arboles(*c);
    const std::vector<TArbol> y = Arboles(*referencia);
    ASSERT_EQ(x.size(), 3u);
    ASSERT_EQ(y.size(), 3u);
    for (std::size_t n = 1; n < x.size(); ++n) {
      SCOPED_TRACE("index slot " + std::to_string(n));
      EXPECT_EQ(x[n].claves, y[n].claves);
      EXPECT_EQ(x[n].registros, y[n].registros);
      EXPECT_EQ(x[n].ids, y[n].ids);
      EXPECT_EQ(x[n].ids.size(), 5000u);
    }
    c.reset();
    referencia.reset();
    EXPECT_TRUE(Verifica(construida));
    if (HasFailure()) return;
  }
}

// A large build skips a byte position whose bytes already rise through
// the entries as they stand, since a pass over it would move nothing. Here
// the second field's last byte rises with the records while the first
// field is scrambled: that pass is skipped, the first field's is not, and
// the index must hold what inserting key by key gives. A pass skipped
// wrongly, or one taken whose order it then undid, shows in the order.
TEST_F(SortedIndexBuild, LargeBuildsSkipNoPassTheOrderNeeds) {
  const TIndexDef indice{"GrupoOrden", {2, 3}, true};
  const auto definicion = [&](bool conIndice) {
    std::vector<TIndexDef> indexes{{"", {1}, true}};
    if (conIndice) indexes.push_back(indice);
    return MakeDefinition({{"Id", ftInteger}, {"Grupo", ftInteger}, {"Orden", ftInteger}}, indexes,
                          kPageSize);
  };
  CreateTable("ConstruidaOrden", definicion(false));
  CreateTable("InsertadaOrden", definicion(true));
  for (const char* tabla : {"ConstruidaOrden", "InsertadaOrden"}) {
    auto c = Open(tabla);
    TRecordBuffer r(*c);
    // Each group once in every 50 records, so the pairs are unique.
    for (int i = 0; i < 5000; ++i) {
      r.Clear();
      r.Int("Id", i + 1).Int("Grupo", (i * 7919) % 50 - 25).Int("Orden", i / 50);
      c->AppendRecord(r.Span(), false);
    }
  }
  auto c = Open("ConstruidaOrden", true);
  TTableMaintenance::For(*c)->AddSecondaryIndex(definicion(true).Indexes[1], false, false, false);
  auto referencia = Open("InsertadaOrden", true);
  const TArbol a = Arbol(*c);
  const TArbol b = Arbol(*referencia);
  ASSERT_EQ(a.ids.size(), 5000u);
  EXPECT_EQ(a.claves, b.claves);
  EXPECT_EQ(a.registros, b.registros);
  EXPECT_EQ(a.ids, b.ids);
  EXPECT_FALSE(std::is_sorted(a.registros.begin(), a.registros.end()));
  c.reset();
  referencia.reset();
  EXPECT_TRUE(Verifica("ConstruidaOrden"));
}

// The build works its progress out only at the slots where the next step
// is due. It must report what a look at every slot reports: each percent
// that reaches the step after the last one reported, below 100, then 100.
// Tables of 1, 3, 7, 150 and 3001 slots (every seventh deleted), with
// steps of 1, 3, 7 and 50 percent.
TEST_F(SortedIndexBuild, ProgressComesAtEverySlotThatReachesTheNextStep) {
  int tabla = 0;
  for (const int n : {1, 3, 7, 150, 3001}) {
    for (const std::uint16_t pasos : {100, 33, 14, 2}) {
      SCOPED_TRACE(std::to_string(n) + " records, " + std::to_string(pasos) + " steps");
      const std::string nombre = "Progreso" + std::to_string(++tabla);
      CreateTable(nombre, Cuentas({}));
      Llena(nombre, n);
      if (HasFailure()) return;
      session->SetProgressSteps(pasos);
      auto c = Open(nombre, true);
      const std::int32_t ranuras = c->GetPhysicalRecordCount();
      const std::int32_t paso = c->GetProgressStep();
      std::vector<std::uint16_t> esperado;
      std::int32_t ultimo = 0;
      for (std::int32_t ranura = 1; ranura <= ranuras; ++ranura) {
        const auto p = static_cast<std::int32_t>(std::int64_t{ranura} * 100 / ranuras);
        if (p >= ultimo + paso && p < 100)
          esperado.push_back(static_cast<std::uint16_t>(ultimo = p));
      }
      esperado.push_back(100);
      std::vector<std::uint16_t> progreso;
      c->SetProgressCallback(
          [](void* data, std::uint16_t percent) {
            static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
          },
          &progreso);
      TTableMaintenance::For(*c)->AddSecondaryIndex(Cuentas({kCasos[0].indice}).Indexes[1], false,
                                                    false, false);
      EXPECT_EQ(progreso, esperado);
    }
  }
}

// A unique index built from sorted keys looks for a repeated key only
// between neighbours equal over their first 16 bytes. The repeated key is
// the smallest, a middle one or the largest, of names that share their
// first 16 bytes and differ after them, and of names that differ early;
// each build must be refused as inserting key by key refuses it, and the
// same names without the repeat must go in.
TEST_F(SortedIndexBuild, AUniqueIndexRefusesARepeatedKeyWhereverItSorts) {
  const TIndexDef unico{"NombreUnico", {2}, true};
  constexpr int kNombres = 3000;
  int tabla = 0;
  for (const bool cola : {true, false}) {
    const auto nombre = [&](int i) {
      const std::string numero = std::to_string(10000 + i);
      return cola ? "Proveedor nacion " + numero : numero + " proveedor";
    };
    for (const int repetido : {-1, 0, kNombres / 2, kNombres - 1}) {
      SCOPED_TRACE(std::string(cola ? "alike for 16 bytes" : "differing early") + ", repeating " +
                   std::to_string(repetido));
      const std::string t = "Unico" + std::to_string(++tabla);
      CreateTable(t, Cuentas({}));
      auto c = Open(t, true);
      TRecordBuffer r(*c);
      // Scrambled, so that the keys do not come in order.
      for (int i = 0; i < kNombres; ++i) {
        r.Clear();
        r.Int("Id", i + 1).Text("Nombre", nombre((i * 7919) % kNombres)).Int("Codigo", i);
        c->AppendRecord(r.Span(), false);
      }
      if (repetido >= 0) {
        r.Clear();
        r.Int("Id", kNombres + 1).Text("Nombre", nombre(repetido)).Int("Codigo", 0);
        c->AppendRecord(r.Span(), false);
      }
      bool rechazado = false;
      try {
        TTableMaintenance::For(*c)->AddSecondaryIndex(Cuentas({unico}).Indexes[1], false, false,
                                                      false);
      } catch (const EQuarixEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
        rechazado = true;
      }
      EXPECT_EQ(rechazado, repetido >= 0);
      EXPECT_EQ(c->GetIndexCount(), repetido >= 0 ? 0u : 1u);
      if (repetido < 0) EXPECT_EQ(Arbol(*c).ids.size(), static_cast<std::size_t>(kNombres));
    }
  }
}

// Full leaves split on the next insert; nodes spread evenly merge or borrow
// as keys go. The tree stays sound and in step with the records.
TEST_F(SortedIndexBuild, TakesInsertsAndDeletesAfterwards) {
  CreateTable("Cuentas", Cuentas({}));
  Llena("Cuentas", 3000);
  auto c = Open("Cuentas", true);
  TTableMaintenance::For(*c)->AddSecondaryIndex(Cuentas({kCasos[3].indice}).Indexes[1], false,
                                                false, false);
  std::mt19937 random(5150);
  TRecordBuffer r(*c);
  std::set<std::int32_t> ids;
  c->SwitchToIndex(0);
  c->SetToBegin();
  while (c->GetNextRecord(r.Span()) == 0) ids.insert(r.GetInt("Id"));
  for (int ronda = 0; ronda < 4; ++ronda) {
    for (int i = 0; i < 400; ++i) {
      Fila(r, static_cast<int>(random() % 5000));
      r.Int("Id", 200000 + ronda * 1000 + i);
      c->AppendRecord(r.Span(), false);
      ids.insert(200000 + ronda * 1000 + i);
    }
    for (int i = 0; i < 700 && !ids.empty(); ++i) {
      auto it = ids.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(random() % ids.size()));
      r.Clear();
      r.Int("Id", *it);
      c->SwitchToIndex(0);
      ASSERT_TRUE(c->FindKey(false, r.Span(), r.Span(), 0, false, 0)) << *it;
      c->DeleteRecord(r.Span());
      ids.erase(it);
    }
    const TArbol a = Arbol(*c);
    std::vector<std::int32_t> caminados = a.ids;
    std::sort(caminados.begin(), caminados.end());
    EXPECT_EQ(caminados, std::vector<std::int32_t>(ids.begin(), ids.end())) << "round " << ronda;
    if (HasFailure()) return;
  }
  c.reset();
  EXPECT_TRUE(Verifica("Cuentas"));
}

// Several indexes in one call read the records once; each must hold what
// adding them one call after the other gives. A unique index that meets a
// repeated key stops the call there as it stops a call of its own: the
// indexes before it stay, it and those after it are not added.
TEST_F(SortedIndexBuild, SeveralIndexesInOneCallHoldWhatAddingThemOneByOneGives) {
  std::vector<TIndexDef> defs;
  for (const TCaso& caso : kCasos)
    if (caso.locale == 0) defs.push_back(caso.indice);
  // Names repeat in every 37th record.
  const TIndexDef repetido{"NombreUnico", {2}, true};
  for (const bool falla : {false, true}) {
    SCOPED_TRACE(falla ? "a repeated unique key midway" : "all indexes go in");
    std::vector<TIndexDef> pedidos = defs;
    if (falla) pedidos.insert(pedidos.begin() + 2, repetido);
    const TTableDefinition definicion = Cuentas(pedidos);
    const std::vector<TIndexDesc> descs(definicion.Indexes.begin() + 1, definicion.Indexes.end());
    const std::string juntos = falla ? "JuntosFalla" : "Juntos";
    const std::string sueltos = falla ? "SueltosFalla" : "Sueltos";
    CreateTable(juntos, Cuentas({}));
    CreateTable(sueltos, Cuentas({}));
    Llena(juntos, 3000);
    Llena(sueltos, 3000);
    if (HasFailure()) return;

    auto a = Open(juntos, true);
    auto b = Open(sueltos, true);
    bool fallaJuntos = false;
    try {
      TTableMaintenance::For(*a)->AddSecondaryIndexes(descs, false, false, false);
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
      fallaJuntos = true;
    }
    bool fallaSueltos = false;
    for (const TIndexDesc& d : descs) {
      try {
        TTableMaintenance::For(*b)->AddSecondaryIndex(d, false, false, false);
      } catch (const EQuarixEngineError&) {
        fallaSueltos = true;
        break;
      }
    }
    EXPECT_EQ(fallaJuntos, falla);
    EXPECT_EQ(fallaSueltos, falla);
    ASSERT_EQ(a->GetIndexCount(), falla ? 2u : descs.size());
    ASSERT_EQ(a->GetIndexCount(), b->GetIndexCount());
    const std::vector<TArbol> x = Arboles(*a);
    const std::vector<TArbol> y = Arboles(*b);
    for (std::size_t n = 0; n < x.size(); ++n) {
      SCOPED_TRACE("index slot " + std::to_string(n));
      EXPECT_EQ(x[n].claves, y[n].claves);
      EXPECT_EQ(x[n].registros, y[n].registros);
      EXPECT_EQ(x[n].ids, y[n].ids);
      EXPECT_EQ(x[n].ids.size(), 3000u - 3006 / 7);
    }
    a.reset();
    b.reset();
    EXPECT_TRUE(Verifica(juntos));
    if (HasFailure()) return;
  }
}

// Index pages go to the file through one staging area that flushes share
// without clearing it. Whether the table lives on disk or in memory, each
// page in the file must be exactly its entries' image with zeros after
// them: bytes of a fuller page staged earlier would read back as garbage
// to a verify, and differ from what the table wrote before.
TEST_F(SortedIndexBuild, EveryIndexPageInTheFileIsItsOwnImageAlone) {
  const TTableDefinition definicion = CuentasSinLocale();
  const std::vector<TIndexDesc> descs(definicion.Indexes.begin() + 1, definicion.Indexes.end());
  TDataDirectory* memoria = session->OpenDataDirectory("Memory", "");
  ASSERT_TRUE(memoria->IsMemory());
  for (TDataDirectory* donde : {directory, memoria}) {
    SCOPED_TRACE(donde->IsMemory() ? "in memory" : "on disk");
    TDataTable& t = donde->CreateTable("Paginas", "", false, Cuentas({}));
    donde->CloseTable(t, false, false, false, false);
    auto c = Open("Paginas", true, donde);
    TRecordBuffer r(*c);
    for (int i = 0; i < 3000; ++i) {
      Fila(r, i);
      c->AppendRecord(r.Span(), false);
    }
    TTableMaintenance::For(*c)->AddSecondaryIndexes(descs, false, false, false);
    ASSERT_EQ(c->GetIndexCount(), descs.size());
    c->FlushBuffers(true, false, true, true, false);

    TIndexFile& fichero = c->Table().IndexFile();
    const std::uint32_t tamano = fichero.GetDiskBufferSize();
    // A page is read with the parameters of the cursor's index: each
    // index's pages are compared while the cursor stands on it.
    TTreeCheck check(*c);
    std::size_t comparadas = 0;
    for (std::uint32_t n = 0; n <= c->GetIndexCount(); ++n) {
      SCOPED_TRACE("index slot " + std::to_string(n));
      c->SwitchToIndex(static_cast<std::uint8_t>(n));
      const std::set<std::uint32_t> antes = check.seen;
      check.CheckIndex();
      for (const std::uint32_t pagina : check.seen) {
        if (antes.contains(pagina)) continue;
        TPageBuffer* b = c->GetIndexPage(pagina);
        // Saved afresh into zeros: the page's own bytes and nothing else.
        TPage copia(tamano);
        copia.Assign(b->Page());
        c->ReleaseIndexPage(b);
        std::vector<std::uint8_t> esperada(tamano, 0);
        copia.SaveImage(esperada);
        std::vector<std::uint8_t> escrita(tamano, 0xFF);
        ASSERT_EQ(fichero.IO()->ReadAt(
                      fichero.GetFirstBufferOffset() + std::uint64_t{pagina - 1} * tamano,
                      escrita.data(), tamano),
                  static_cast<std::int64_t>(tamano));
        ASSERT_EQ(escrita, esperada) << "page " << pagina;
        ++comparadas;
      }
    }
    EXPECT_GT(comparadas, descs.size() * 10) << "too few pages to mean anything";
    c.reset();
    if (!donde->IsMemory()) {
      EXPECT_TRUE(Verifica("Paginas"));
    }
  }
}

// The first build reads the records in windows straight from the file and
// takes those changed and not yet written from the cache. Built right after
// the records went in (most written out by the small cache, the last ones
// only in it; in memory, the last ones appended only in the run a table
// held alone keeps of them), after the table was closed and opened again
// (all of them in the file), or after they went in through a shared cursor
// (in memory, through the cache rather than the run), every index page and
// every record must be the same bytes, on disk and in memory: a window that
// took a record's stale image from the file, or skipped one the cache or
// the run alone holds, shows here.
TEST_F(SortedIndexBuild, IndexesAreTheSameBytesWhetherTheRecordsAreCachedOrWritten) {
  const TTableDefinition definicion = CuentasSinLocale();
  const std::vector<TIndexDesc> descs(definicion.Indexes.begin() + 1, definicion.Indexes.end());
  TDataDirectory* memoria = session->OpenDataDirectory("Memory", "");
  ASSERT_TRUE(memoria->IsMemory());
  // The pages from the first on, or the records from the first on.
  const auto contenido = [](TBufferedFile& f) {
    const std::uint64_t bytes = std::uint64_t{f.GetBufferCount()} * f.GetDiskBufferSize();
    std::vector<std::uint8_t> r(bytes, 0xFF);
    EXPECT_EQ(f.IO()->ReadAt(f.GetFirstBufferOffset(), r.data(), static_cast<std::uint32_t>(bytes)),
              static_cast<std::int64_t>(bytes));
    return r;
  };
  for (TDataDirectory* donde : {directory, memoria}) {
    SCOPED_TRACE(donde->IsMemory() ? "in memory" : "on disk");
    enum TComo { kRecien, kReabierta, kCompartida };
    std::vector<std::uint8_t> paginas[3];
    std::vector<std::uint8_t> registros[3];
    for (const TComo como : {kRecien, kReabierta, kCompartida}) {
      const char* const nombres[] = {"Recien", "Reabierta", "Compartida"};
      SCOPED_TRACE(nombres[como]);
      const std::string tabla = nombres[como];
      TDataTable& t = donde->CreateTable(tabla, "", false, Cuentas({}));
      donde->CloseTable(t, false, false, false, false);
      auto c = Open(tabla, como != kCompartida, donde);
      TRecordBuffer r(*c);
      for (int i = 0; i < 6000; ++i) {
        Fila(r, i);
        c->AppendRecord(r.Span(), false);
      }
      for (int i = 0; i < 6000; i += 7) {
        r.Clear();
        r.Int("Id", (i * 7919) % 100003);
        ASSERT_TRUE(c->FindKey(false, r.Span(), r.Span(), 0, false, 0));
        c->DeleteRecord(r.Span());
      }
      // The freed slots first, then new ones past them, which no read
      // touches before the build.
      for (int i = 6000; i < 7000; ++i) {
        Fila(r, i);
        c->AppendRecord(r.Span(), false);
      }
      if (como != kRecien) {
        c.reset();
        c = Open(tabla, true, donde);
      } else {
        TDataFile& f = c->Table().DataFile();
        ASSERT_TRUE(f.HasDirtyBuffers()) << "no record was left only in the cache";
        ASSERT_LT(f.IO()->GetSize(), f.GetFirstBufferOffset() +
                                         std::uint64_t{f.GetBufferCount()} * f.GetDiskBufferSize())
            << "no appended record was left out of the file";
      }
      TTableMaintenance::For(*c)->AddSecondaryIndexes(descs, false, false, false);
      ASSERT_EQ(c->GetIndexCount(), descs.size());
      const std::vector<TArbol> arboles = Arboles(*c);
      for (const TArbol& a : arboles) EXPECT_EQ(a.ids.size(), 7000u - 6006 / 7);
      c->FlushBuffers(true, false, true, true, false);
      paginas[como] = contenido(c->Table().IndexFile());
      registros[como] = contenido(c->Table().DataFile());
      c.reset();
      if (HasFailure()) return;
    }
    EXPECT_GT(paginas[0].size(), descs.size() * 10 * kPageSize) << "too few pages to mean anything";
    for (const TComo como : {kReabierta, kCompartida}) {
      EXPECT_TRUE(paginas[kRecien] == paginas[como]) << "the index pages differ " << como;
      EXPECT_TRUE(registros[kRecien] == registros[como]) << "the records differ " << como;
    }
  }
}

// The records kept for the next builds lie in large blocks, a whole number
// of records to each: records on either side of a block's end, and a kept
// set emptied and filled again, must read back as they went in.
TEST(RecordImages, RecordsReadBackAcrossTheirBlocks) {
  const std::uint32_t size = static_cast<std::uint32_t>(kLargeBlockSize / 3 + 5);  // 2 a block
  TRecordImages images;
  for (const int round : {1, 2}) {
    SCOPED_TRACE(round);
    images.Reset(size);
    std::vector<std::uint8_t> record(size);
    for (int n = 0; n < 7; ++n) {
      std::fill(record.begin(), record.end(), static_cast<std::uint8_t>(n * 31 + round));
      record.front() = static_cast<std::uint8_t>(n);
      record.back() = static_cast<std::uint8_t>(0xF0 + n);
      images.Append(record);
    }
    ASSERT_EQ(images.Size(), 7u);
    for (int n = 0; n < 7; ++n) {
      const std::span<const std::uint8_t> back = images[static_cast<std::size_t>(n)];
      ASSERT_EQ(back.size(), size);
      EXPECT_EQ(back.front(), n);
      EXPECT_EQ(back[size / 2], static_cast<std::uint8_t>(n * 31 + round));
      EXPECT_EQ(back.back(), 0xF0 + n);
    }
  }
}

// An in-memory table keeps no copy of its index file while an index is
// built: a build that fails drops the new index, and the records and the
// other indexes are as they were, and take further indexes and records.
TEST_F(SortedIndexBuild, AFailedBuildOnAnInMemoryTableLeavesItAsItWas) {
  TDataDirectory* memoria = session->OpenDataDirectory("Memory", "");
  ASSERT_TRUE(memoria->IsMemory());
  TDataTable& t = memoria->CreateTable("Lineas", "", false, Cuentas({kCasos[0].indice}));
  memoria->CloseTable(t, false, false, false, false);
  auto c = Open("Lineas", true, memoria);
  TRecordBuffer r(*c);
  for (int i = 0; i < 2000; ++i) {
    Fila(r, i);
    c->AppendRecord(r.Span(), false);
  }
  const std::vector<TArbol> antes = Arboles(*c);

  const TIndexDef repetido{"NombreUnico", {2}, true};
  EXPECT_THROW(TTableMaintenance::For(*c)->AddSecondaryIndex(Cuentas({repetido}).Indexes[1], false,
                                                             false, false),
               EQuarixEngineError);
  ASSERT_EQ(c->GetIndexCount(), 1u);
  const std::vector<TArbol> despues = Arboles(*c);
  ASSERT_EQ(despues.size(), antes.size());
  for (std::size_t n = 0; n < antes.size(); ++n) {
    EXPECT_EQ(despues[n].claves, antes[n].claves);
    EXPECT_EQ(despues[n].registros, antes[n].registros);
    EXPECT_EQ(despues[n].ids, antes[n].ids);
  }
  // Arboles found the failed index's pages on the free list.

  TTableMaintenance::For(*c)->AddSecondaryIndex(Cuentas({kCasos[1].indice}).Indexes[1], false,
                                                false, false);
  Fila(r, 5000);
  c->AppendRecord(r.Span(), false);
  const std::vector<TArbol> mas = Arboles(*c);
  ASSERT_EQ(mas.size(), 3u);
  for (const TArbol& a : mas) EXPECT_EQ(a.ids.size(), 2001u);
}

}  // namespace quarix
