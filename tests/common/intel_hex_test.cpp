// The one Intel HEX reader: what it refuses, and where it puts the bytes it accepts.
#include "common/intel_hex.h"
#include "support/hex_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace intel_hex;

namespace {

// Puts the line end after every record, the last one included, so the text ends with a line end;
// the default is CR LF.
std::string lines(const std::vector<std::string>& ls, const std::string& eol = "\r\n") {
    std::string s;
    for (const auto& l : ls)
        s += l + eol;
    return s;
}

// Every byte of the image as (address, value), in address order.
std::vector<std::pair<uint32_t, uint8_t>> bytesOf(const Imagen& img) {
    // The pairs follow the order of img.tramos, so comparing them with a list sorted by address
    // also checks that the image keeps its pieces in address order.
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (const Tramo& t : img.tramos)
        for (size_t i = 0; i < t.datos.size(); ++i)
            out.emplace_back(t.direccion + static_cast<uint32_t>(i), t.datos[i]);
    return out;
}

TEST(IntelHexRecord, RefusesEveryKindOfDamagedLine) {
    // The undamaged record is checked first, so each case below fails only because of its own
    // damage.
    const std::string good = hexRecord(0x00, 0x1234, {0x01, 0x02, 0x03});
    ASSERT_TRUE(leer_registro(good));
    std::string badSum = good;
    // Switching the last checksum digit between '0' and '1' always changes it, whatever it was,
    // and touches nothing else.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string nonHex = good;
    // After the colon come two count digits, four address digits and two type digits, so index 11
    // is the first digit of the second data byte.
    nonHex[11] = 'G';
    const struct {
        const char* what;
        std::string line;
        Motivo motivo;
    } cases[] = {
        {"no colon", good.substr(1), Motivo::NoEsRegistro},
        {"empty", "", Motivo::NoEsRegistro},
        {"non-hex digit", nonHex, Motivo::DigitoNoHex},
        {"NUL byte", good.substr(0, 9) + std::string(1, '\0') + good.substr(10),
         Motivo::DigitoNoHex},
        {"shorter than any record", ":0000", Motivo::Corto},
        {"count longer than the line", ":05123400010203" + good.substr(good.size() - 2),
         Motivo::CuentaNoCoincide},
        {"count shorter than the line", good + "00", Motivo::CuentaNoCoincide},
        {"wrong checksum", badSum, Motivo::Checksum},
        {"unknown type", hexRecord(0x06, 0, {}), Motivo::TipoDesconocido},
        {"end record with data", hexRecord(0x01, 0, {0x00}), Motivo::LongitudTipo},
        {"linear address of three bytes", hexRecord(0x04, 0, {0, 1, 2}), Motivo::LongitudTipo},
    };
    // Each case must fail, and the Fallo filled through the pointer must name the expected reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fallo f;
        EXPECT_FALSE(leer_registro(c.line, &f));
        EXPECT_EQ(f.motivo, c.motivo);
    }
}

// One record with data bytes 0xDE and 0xAD at offset 0xABCD, read in three spellings of the same
// line.
TEST(IntelHexRecord, ReadsFieldsAndAllowsLineEndAndLowerCase) {
    const std::string rec = hexRecord(0x00, 0xABCD, {0xDE, 0xAD});
    std::string lower = rec;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A trailing carriage return, a trailing blank and all lower-case digits must each give the
    // same fields.
    for (const std::string& line : {rec + "\r", rec + " ", lower}) {
        const auto r = leer_registro(line);
        ASSERT_TRUE(r) << line;
        EXPECT_EQ(r->tipo, DATOS);
        EXPECT_EQ(r->offset, 0xABCD);
        EXPECT_EQ(r->datos, (std::vector<uint8_t>{0xDE, 0xAD}));
    }
}

// The segment record sets base 0x1000 × 16 = 0x10000, so the data at offset 0x0010 lands at
// 0x10010, below the linear-address data.
TEST(IntelHexImage, PlacesDataByTheAddressesTheFileGives) {
    // Two pieces under one upper address with a gap, out of address order, then a
    // segment address (0x1000 × 16 = 0x10000) and an odd count next to its neighbour.
    const std::string text = lines({
        hexExtendedLinear(0x0800),
        hexRecord(0x00, 0x0100, {0x11, 0x12}),
        hexRecord(0x00, 0x0000, {0x01, 0x02, 0x03}),
        hexRecord(0x00, 0x0003, {0x04}),
        hexRecord(0x02, 0, {0x10, 0x00}),
        hexRecord(0x00, 0x0010, {0xAA}),
        hexRecord(0x05, 0, {0x08, 0x00, 0x01, 0x00}), // start address: no data
        hexEndRecord(),
    });
    Imagen img;
    Fallo f;
    ASSERT_TRUE(leer_imagen(text, img, f)) << describir(f, 2);
    const std::vector<std::pair<uint32_t, uint8_t>> want = {
        {0x00010010, 0xAA}, {0x08000000, 0x01}, {0x08000001, 0x02}, {0x08000002, 0x03},
        {0x08000003, 0x04}, {0x08000100, 0x11}, {0x08000101, 0x12},
    };
    EXPECT_EQ(bytesOf(img), want);
    // The pieces are 0x10010, then 0x08000000 to 0x08000003 (records at offsets 0 and 3 are
    // joined), then 0x08000100 to 0x08000101.
    ASSERT_EQ(img.tramos.size(), 3u); // adjacent records joined, gaps kept
    EXPECT_EQ(img.bytes(), 7u);
    // This counts only the four data records: the address, start-address and end records add
    // nothing.
    EXPECT_EQ(img.registros_datos, 4);
    EXPECT_EQ(img.byte_en(0x08000003), 0x04);
    // byte_en gives nothing for an address in a gap or past the last piece.
    EXPECT_FALSE(img.byte_en(0x08000004));
    EXPECT_FALSE(img.byte_en(0x00000000));
}

// With no address record, a data record's offset is its full address, here 0x20.
TEST(IntelHexImage, DataBeforeAnyAddressRecordLandsInTheFirstSegment) {
    Imagen img;
    Fallo f;
    ASSERT_TRUE(leer_imagen(lines({hexRecord(0, 0x0020, {0x55}), hexEndRecord()}), img, f));
    EXPECT_EQ(bytesOf(img), (std::vector<std::pair<uint32_t, uint8_t>>{{0x20, 0x55}}));
    // ...which an image meant for flash at 0x08000000 does not accept.
    EXPECT_FALSE(dentro_de(img, 0x08000000, 0xFFFFFFFF, f));
    EXPECT_EQ(f.motivo, Motivo::FueraDeMemoria);
    EXPECT_EQ(f.linea, 1);
    EXPECT_TRUE(dentro_de(img, 0, 0xFFFF, f));
    // The first byte outside is named: a record wholly past the end, or one that runs
    // past it.
    EXPECT_FALSE(dentro_de(img, 0, 0x0F, f));
    // The memory is 0 to 0x0F and the record starts at 0x20, wholly past the end, so its first
    // byte 0x20 is named.
    EXPECT_EQ(f.valor, 0x20u);
    ASSERT_TRUE(leer_imagen(lines({hexRecord(0, 0x0020, {1, 2, 3, 4}), hexEndRecord()}), img, f));
    EXPECT_FALSE(dentro_de(img, 0, 0x21, f));
    // The record covers 0x20 to 0x23 and the memory ends at 0x21, so 0x22 is the first byte
    // outside.
    EXPECT_EQ(f.valor, 0x22u);
    // Both ends of the memory are in it: a record from its first to its last byte.
    EXPECT_TRUE(dentro_de(img, 0x20, 0x23, f));
    EXPECT_FALSE(dentro_de(img, 0x21, 0x23, f));
    // The memory starts one byte after the record, so the record's first byte 0x20 is named.
    EXPECT_EQ(f.valor, 0x20u);
    EXPECT_FALSE(dentro_de(img, 0x20, 0x22, f));
    // The memory stops one byte short, so the record's last byte 0x23 is named.
    EXPECT_EQ(f.valor, 0x23u);
}

// A record that runs past a 64 KiB boundary: under a linear address (and before any
// address record) its bytes go on into the next 64 KiB, as the format places them;
// under a segment address its 16-bit offset wraps to the segment's start.
TEST(IntelHexImage, ARecordRunningPastA64KiBBoundaryIsPlacedByItsAddressKind) {
    using Bytes = std::vector<std::pair<uint32_t, uint8_t>>;
    const struct {
        const char* what;
        std::vector<std::string> records;
        Bytes want;
    } cases[] = {
        {"linear: on into the next 64 KiB",
         {hexExtendedLinear(0x0800), hexRecord(0, 0xFFFE, {1, 2, 3, 4})},
         {{0x0800FFFE, 1}, {0x0800FFFF, 2}, {0x08010000, 3}, {0x08010001, 4}}},
        {"no address record: as linear 0",
         {hexRecord(0, 0xFFFF, {1, 2})},
         {{0x0000FFFF, 1}, {0x00010000, 2}}},
        {"segment: wraps inside the segment",
         {hexRecord(0x02, 0, {0x10, 0x00}), hexRecord(0, 0xFFFF, {1, 2})},
         {{0x00010000, 2}, {0x0001FFFF, 1}}},
        {"linear after a segment: no longer wraps",
         {hexRecord(0x02, 0, {0x10, 0x00}), hexExtendedLinear(0x0001),
          hexRecord(0, 0xFFFF, {1, 2})},
         {{0x0001FFFF, 1}, {0x00020000, 2}}},
    };
    // An end record is added to each case's records, so every text is a complete file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> ls = c.records;
        ls.push_back(hexEndRecord());
        Imagen img;
        Fallo f;
        ASSERT_TRUE(leer_imagen(lines(ls), img, f)) << describir(f, 2);
        EXPECT_EQ(bytesOf(img), c.want);
    }
    // Past 4 GiB there is nowhere to put a byte.
    Imagen img;
    Fallo f;
    // The base 0xFFFF0000 plus offset 0xFFFE puts the third byte at 0x100000000, past the 32-bit
    // range.
    EXPECT_FALSE(leer_imagen(
        lines({hexExtendedLinear(0xFFFF), hexRecord(0, 0xFFFE, {1, 2, 3}), hexEndRecord()}), img,
        f));
    EXPECT_EQ(f.motivo, Motivo::FueraDeMemoria);
    EXPECT_EQ(f.linea, 2);
}

// Blank lines between records and after the end record are skipped for LF, CR LF and a bare CR
// alike.
TEST(IntelHexImage, LineEndsOfEveryKindAndBlankLines) {
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        Imagen img;
        Fallo f;
        const std::string text =
            lines({hexRecord(0, 0, {1}), "", hexRecord(0, 1, {2}), hexEndRecord(), ""}, eol);
        // Only the two data bytes count, so the blank lines added no bytes.
        ASSERT_TRUE(leer_imagen(text, img, f)) << describir(f, 2);
        EXPECT_EQ(img.bytes(), 2u);
    }
    // The last line needs no line end.
    Imagen img;
    Fallo f;
    // The end record here has no line end after it.
    EXPECT_TRUE(leer_imagen(hexRecord(0, 0, {1}) + "\n" + hexEndRecord(), img, f));
}

// A linea of 0 means the fault belongs to the whole text rather than one line.
TEST(IntelHexImage, RefusesImagesThatCannotBeWrittenAsTheyStand) {
    const std::string d0 = hexRecord(0, 0x0000, {1, 2, 3, 4});
    const struct {
        const char* what;
        std::string text;
        Motivo motivo;
        int linea;
    } cases[] = {
        {"no end record", lines({d0}), Motivo::SinFin, 0},
        {"empty text", "", Motivo::SinFin, 0},
        {"data after the end record", lines({d0, hexEndRecord(), d0}), Motivo::TrasFin, 3},
        {"two end records", lines({d0, hexEndRecord(), hexEndRecord()}), Motivo::TrasFin, 3},
        {"a damaged line names its number", lines({d0, "", ":zz", hexEndRecord()}),
         Motivo::DigitoNoHex, 3},
        {"different bytes at one address",
         lines({d0, hexRecord(0, 0x0002, {3, 9}), hexEndRecord()}), Motivo::Solapa, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Imagen img;
        Fallo f;
        EXPECT_FALSE(leer_imagen(c.text, img, f));
        EXPECT_EQ(f.motivo, c.motivo);
        EXPECT_EQ(f.linea, c.linea);
    }
}

// The records overlap at addresses 2 and 3 with equal bytes, so they merge into five bytes from 0
// to 4.
TEST(IntelHexImage, TheSameBytesTwiceAreAccepted) {
    Imagen img;
    Fallo f;
    ASSERT_TRUE(leer_imagen(
        lines({hexRecord(0, 0, {1, 2, 3, 4}), hexRecord(0, 2, {3, 4, 5}), hexEndRecord()}), img,
        f));
    EXPECT_EQ(bytesOf(img),
              (std::vector<std::pair<uint32_t, uint8_t>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
}

// A file with only an address record and an end record reads without fault, but dentro_de refuses
// it with SinDatos even when the memory is the whole 32-bit range.
TEST(IntelHexImage, AnImageWithoutDataIsNotAnImageToWrite) {
    Imagen img;
    Fallo f;
    ASSERT_TRUE(leer_imagen(lines({hexExtendedLinear(0x0800), hexEndRecord()}), img, f));
    EXPECT_FALSE(dentro_de(img, 0, 0xFFFFFFFF, f));
    EXPECT_EQ(f.motivo, Motivo::SinDatos);
}

// describir formats the reason in the given language; language 2 gives the English text, and
// values are shown as upper-case hex without a prefix.
TEST(IntelHexImage, ReasonsNameTheLineInEveryLanguage) {
    Fallo f;
    f.linea = 12;
    f.motivo = Motivo::Checksum;
    f.valor = 0x3F;
    f.valor2 = 0x40;
    EXPECT_EQ(describir(f, 2), "line 12: checksum is 3F, should be 40");
    // Every one of the four languages must show the line number and the value.
    for (int idioma = 0; idioma < 4; ++idioma) {
        const std::string t = describir(f, idioma);
        EXPECT_NE(t.find("12"), std::string::npos) << t;
        EXPECT_NE(t.find("3F"), std::string::npos) << t;
    }
    // With linea 0 the text has no line prefix.
    f.linea = 0;
    f.motivo = Motivo::SinFin;
    EXPECT_EQ(describir(f, 2), "no end record (the file is incomplete)");
}

} // namespace
