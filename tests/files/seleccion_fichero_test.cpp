// Choosing a single firmware file: header reading, classification, the bank split,
// and what Load may do afterwards.
#include "common/intel_hex.h"
#include "files_fixture.h"
#include "support/hex_records.h"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string EOF_REC = ":00000001FF";
const std::string XA_B1 = hexExtendedLinear(0x0000);
const std::string XA_B2 = hexExtendedLinear(0x0001);
const std::string ARM_0800 = hexExtendedLinear(0x0800); // flash of the ARM controller
const std::string ARM_6400 = hexExtendedLinear(0x6400);
const std::string ARM_6401 = hexExtendedLinear(0x6401);
const std::string ARM_START = hexRecord(0x05, 0, {0x08, 0x00, 0x01, 0x31});
const std::string D1 = hexRecord(0x00, 0x0000, {0x11, 0x22, 0x33, 0x44});
const std::string D2 = hexRecord(0x00, 0x0010, {0xA1, 0xB2, 0xC3, 0xD4});
const std::string D3 = hexRecord(0x00, 0x0020, {0x55, 0xAA});

Lineas header(const std::string& id, const std::string& mode = "HEX") {
    return {id, "12345678", "9ABCDEF0", mode};
}
Lineas operator+(Lineas a, const Lineas& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(FilesTest, IdentificationLineClassifiesTheFile) {
    struct Case {
        std::string id, mode, module, version, tipo;
        int bound; // 0: bank images written, 2: file bound to bank 2, 3: to the binary image
    };
    const Case cases[] = {
        {"FIRMVTR-900_0205", "HEX", "VTR-900_", "2.05", TIPO_FICHERO_VTR_XA, 0},
        {"FIRMVTR-900_0399", "HEX", "VTR-900_", "3.99", TIPO_FICHERO_VTR_XA, 0},
        {"FIRMVTR-900_0400", "HEX", "VTR-900_", "4.00", TIPO_FICHERO_VTR_ARM, 0},
        {"FIRMVTR-900_0410", "HEX", "VTR-900_", "4.10", TIPO_FICHERO_VTR_ARM, 0},
        {"FIRMVTR-900_1203", "HEX", "VTR-900_", "12.03", TIPO_FICHERO_VTR_ARM, 0},
        {"FIRMXYZ-100 0102", "BIN", "XYZ-100 ", "1.02", TIPO_FICHERO_MOD, 3},
        {"FIRMXYZ-100 0102", "HEX", "XYZ-100 ", "1.02", TIPO_FICHERO_MOD, 2},
        {"FIRMXYZ-100 0102", "bin", "XYZ-100 ", "1.02", TIPO_FICHERO_MOD, 2},
        {"FIRMXYZ-100 0102", "BIN ", "XYZ-100 ", "1.02", TIPO_FICHERO_MOD, 2},
        {"FIRMVTR-900_0205 extra", "HEX", "VTR-900_", "2.05", TIPO_FICHERO_VTR_XA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " / " + c.mode);
        view = {};
        sel = {};
        // ARM flash starts at 0x08000000: its image opens with that extended address.
        const Lineas records =
            c.tipo == TIPO_FICHERO_VTR_ARM ? Lineas{ARM_0800, D1, EOF_REC} : Lineas{D1, EOF_REC};
        const std::string f = write("f.hex", header(c.id, c.mode) + records);
        select(f);
        EXPECT_TRUE(view.errors.empty());
        EXPECT_EQ(view.fileName, f);
        EXPECT_EQ(view.module, c.module);
        EXPECT_EQ(view.version, c.version);
        EXPECT_EQ(sel.tipo_fichero, c.tipo);
        EXPECT_FALSE(sel.joint);
        EXPECT_EQ(sel.id, c.id);
        EXPECT_EQ(sel.crc1, "12345678");
        EXPECT_EQ(sel.crc2, "9ABCDEF0");
        EXPECT_EQ(sel.modo, c.mode);
        EXPECT_EQ(sel.ruta, f);
        EXPECT_EQ(sel.binario, c.bound == 3);
        // A module file is sent whole, from what was read at selection.
        if (c.bound != 0)
            EXPECT_EQ(sel.banco2, *readRaw(f));
        else
            EXPECT_EQ(banco(1), records);
        EXPECT_TRUE(sel.valida);
        EXPECT_EQ(loadCheck(), -1);
        const TrabajoCarga t = job(TIPO_VTR_NONE);
        EXPECT_EQ(t.tipo_fichero, c.tipo);
        EXPECT_EQ(t.id, c.id);
        EXPECT_EQ(t.binario, c.mode == "BIN");
        EXPECT_EQ(t.banco2, sel.banco2);
    }
}

TEST_F(FilesTest, NoNameOrMissingFileChangesNothing) {
    const std::string good = sample("vtr900_xa_0310.hex");
    select(good);
    ASSERT_EQ(loadCheck(), -1);
    const struct {
        std::string name;
        int entry;
    } cases[] = {{"", 2},
                 {operador.filePath("absent.hex").toStdString(), 1},
                 {operador.path().toStdString(), 1},
                 {"/dev/zero", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = {};
        select(c.name);
        EXPECT_EQ(view.errors, std::vector<int>{c.entry});
        EXPECT_FALSE(view.fileName.has_value());
        EXPECT_FALSE(view.module.has_value());
        EXPECT_EQ(sel.ruta, good);
        EXPECT_EQ(sel.tipo_fichero, TIPO_FICHERO_VTR_XA);
        EXPECT_EQ(loadCheck(), -1); // the earlier file is still the one
    }
}

// After a rejected file the name on screen is the new one, so nothing of the earlier
// file may be loaded any more.
TEST_F(FilesTest, RejectedHeaderClearsTheEarlierSelection) {
    std::string garbage(64 * 1024, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(0x80 + (i * 37) % 0x80);
    idioma_actual_texto = 2;
    const std::string arm = ARM_0800 + "\n" + D1 + "\n" + EOF_REC + "\n";
    const struct {
        const char* what;
        std::string bytes;
        std::string reason = ""; // part of the reason, where it matters
    } cases[] = {
        // The layout is by position: "FIRM" out of place would shift the version,
        // and unit firmware whose version is not four digits could not be proven.
        {"FIRM after a blank", " FIRMVTR-900_0412\na\nb\nc\n" + arm, "must begin with FIRM"},
        {"unit version with a letter", "FIRMVTR-900_04x2\na\nb\nc\n" + arm, "not 4 digits"},
        {"unit version with a blank", "FIRMVTR-900_ 412\na\nb\nc\n" + arm, "not 4 digits"},
        {"empty file", ""},
        {"empty first line", "\nFIRMVTR-900_0205\nx\nHEX\n" + D1 + "\n"},
        {"neither marker", "HELLO WORLD\na\nb\nc\n"},
        {"FIRM too short", "FIRMVTR-900_02\na\nb\nc\n" + D1 + "\n"},
        {"lower case", "firmvtr-900_0205\na\nb\nc\n"},
        {"binary garbage", garbage},
        {"endless first line", "FIRMVTR-900_0205" + std::string(2 * 1024 * 1024, 'A')},
        {"endless module record", "FIRMXYZ-100 0102\na\nb\nHEX\n" + std::string(5000, '0') + "\n"},
        {"endless record",
         "FIRMVTR-900_0205\na\nb\nc\n" + std::string(5000, '0') + "\n" + EOF_REC + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(sample("vtr900_arm_0412.hex"));
        ASSERT_EQ(loadCheck(), -1);
        view = {};
        const std::string f = writeRaw("bad.hex", c.bytes);
        select(f);
        EXPECT_EQ(view.errors, std::vector<int>{0});
        ASSERT_EQ(view.reasons.size(), 1u);
        EXPECT_NE(view.reasons[0], "");
        EXPECT_NE(view.reasons[0].find(c.reason), std::string::npos) << view.reasons[0];
        EXPECT_EQ(view.fileName, f);
        EXPECT_EQ(view.module, "");
        EXPECT_EQ(view.version, "");
        EXPECT_FALSE(sel.joint);
        EXPECT_EQ(sel.tipo_fichero, "");
        EXPECT_FALSE(sel.valida);
        EXPECT_EQ(loadCheck(), 0);
        EXPECT_EQ(sel.banco1, "");
        EXPECT_EQ(sel.banco2, "");
    }
}

// Files as editors and tools store them: a byte order mark before the
// identification line, a name that is not UTF-8. Neither changes what is loaded.
TEST_F(FilesTest, ByteOrderMarkAndRawFileNamesChangeNothing) {
    const char* samples[] = {"vtr900_arm_0412.hex", "vtr900_xa_0310.hex", "module_xyz100_0102.hex",
                             "module_xyz100_0102.bin", "vtr900_joint.hex"};
    for (const char* name : samples) {
        select(sample(name), TIPO_VTR_ARM);
        ASSERT_TRUE(sel.valida) << name;
        const SeleccionFichero plain = sel;
        const std::string bytes = *readRaw(sample(name));
        const std::string rawName = operador.path().toStdString() + "/firm\xE9\xFF.hex";
        std::ofstream(rawName, std::ios::binary) << bytes;
        const struct {
            const char* what;
            std::string path;
        } cases[] = {
            {"byte order mark", writeRaw("bom.hex", "\xEF\xBB\xBF" + bytes)},
            {"name not UTF-8", rawName},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ", " + c.what);
            view = {};
            select(c.path, TIPO_VTR_ARM);
            EXPECT_TRUE(view.errors.empty());
            EXPECT_EQ(view.fileName, c.path);
            EXPECT_TRUE(sel.valida);
            EXPECT_EQ(sel.id, plain.id);
            EXPECT_EQ(sel.tipo_fichero, plain.tipo_fichero);
            EXPECT_EQ(sel.joint, plain.joint);
            EXPECT_EQ(sel.banco1, plain.banco1);
            EXPECT_EQ(sel.banco2, plain.banco2);
            EXPECT_EQ(sel.size_tele, plain.size_tele);
            for (size_t k = 0; k < sel.imagenes.size(); ++k) {
                EXPECT_EQ(sel.imagenes[k].id, plain.imagenes[k].id);
                EXPECT_EQ(sel.imagenes[k].banco1, plain.imagenes[k].banco1);
                EXPECT_EQ(sel.imagenes[k].banco2, plain.imagenes[k].banco2);
            }
        }
        // Qt cannot name it to clean the folder up.
        std::filesystem::remove(rawName);
    }
}

// A file that holds nothing to load is refused when it is chosen, before any unit
// could erase its firmware for it; the smallest image that holds something loads.
TEST_F(FilesTest, ImagesWithNothingToLoadAreRefused) {
    idioma_actual_texto = 2;
    const std::string bin = "FIRMXYZ-100 0102\r\n1\r\n2\r\nBIN\r\n";
    const struct {
        const char* what;
        std::string bytes;
        std::string reason; // "" when the file loads
    } cases[] = {
        {"module BIN without data", bin, "the image holds no data"},
        {"module BIN header without its last line end", bin.substr(0, bin.size() - 2),
         "the image holds no data"},
        {"module HEX without data", "FIRMXYZ-100 0102\n1\n2\nHEX\n" + EOF_REC + "\n",
         "the image holds no data"},
        {"module HEX with only an address record",
         "FIRMXYZ-100 0102\n1\n2\nHEX\n" + XA_B2 + "\n" + EOF_REC + "\n",
         "the image holds no data"},
        {"joint file without sections", "VTR-JOINT\n1\n2\n3\nno section here\n",
         "a joint file without any image section"},
        {"module BIN of one byte", bin + "\x5A", ""},
        {"module HEX of one record", "FIRMXYZ-100 0102\n1\n2\nHEX\n" + D3 + "\n" + EOF_REC, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = {};
        select(writeRaw("empty.hex", c.bytes), TIPO_VTR_ARM);
        EXPECT_EQ(sel.valida, c.reason.empty());
        if (c.reason.empty()) {
            EXPECT_TRUE(view.errors.empty());
            EXPECT_EQ(sel.banco2, c.bytes);
            EXPECT_EQ(loadCheck(TIPO_VTR_ARM), -1);
            continue;
        }
        EXPECT_EQ(view.errors, std::vector<int>{0});
        ASSERT_EQ(view.reasons.size(), 1u);
        EXPECT_EQ(view.reasons[0], "empty.hex: " + c.reason);
        EXPECT_EQ(loadCheck(TIPO_VTR_ARM), 0);
    }
}

// A file far larger than any firmware is refused by its size, without being read.
TEST_F(FilesTest, FileLargerThanAnyFirmwareIsRefusedUnread) {
    idioma_actual_texto = 2; // the reason in English
    const std::string f = write("huge.hex", header("FIRMVTR-900_0412") + Lineas{ARM_0800, D1});
    std::filesystem::resize_file(f, 200u << 20); // sparse: no disk space used
    rusage antes{};
    getrusage(RUSAGE_SELF, &antes);
    select(f);
    rusage despues{};
    getrusage(RUSAGE_SELF, &despues);
    EXPECT_EQ(view.errors, std::vector<int>{0});
    ASSERT_EQ(view.reasons.size(), 1u);
    EXPECT_NE(view.reasons[0].find("too large (209715200 bytes"), std::string::npos)
        << view.reasons[0];
    EXPECT_FALSE(sel.valida);
    // Peak memory (kB) did not grow by anything like the file's size.
    EXPECT_LT(despues.ru_maxrss - antes.ru_maxrss, 50 * 1024);
}

// A file that ends inside its header lines holds no image: it is incomplete.
TEST_F(FilesTest, ShortFileIsRefusedAsIncomplete) {
    idioma_actual_texto = 2;
    for (const char* id : {"FIRMXYZ-100 0102", "FIRMVTR-900_0205"}) {
        SCOPED_TRACE(id);
        select(sample("vtr900_xa_0310.hex"));
        view = {};
        select(write("short.hex", {id, "AAAA"}));
        EXPECT_EQ(view.errors, std::vector<int>{0});
        ASSERT_EQ(view.reasons.size(), 1u);
        EXPECT_EQ(view.reasons[0], "short.hex: no end record (the file is incomplete)");
        EXPECT_FALSE(sel.valida);
        EXPECT_EQ(sel.id, "");
        EXPECT_EQ(banco(1), Lineas{});
        EXPECT_EQ(banco(2), Lineas{});
        EXPECT_EQ(loadCheck(), 0);
    }
}

TEST_F(FilesTest, RecordsAreSplitIntoTheTwoBanks) {
    struct Case {
        const char* what;
        std::string id;
        Lineas records, bank1, bank2;
        int size; // characters of the lines read after the header
    };
    const Case cases[] = {
        {"XA never switching",
         "FIRMVTR-900_0205",
         {D1, D2, EOF_REC},
         {D1, D2, EOF_REC},
         {EOF_REC},
         0},
        {"XA both banks",
         "FIRMVTR-900_0205",
         {D1, XA_B1, D2, XA_B2, D3, XA_B1, D1, EOF_REC},
         {D1, D2, D1, EOF_REC}, // upper address 0 needs no address record
         {XA_B2, D3, EOF_REC},
         0},
        {"XA segment address in bank 2",
         "FIRMVTR-900_0205",
         {D1, hexExtendedSegment(0x1100), D2, EOF_REC},
         {D1, EOF_REC},
         {hexExtendedSegment(0x1100), D2, EOF_REC},
         0},
        {"ARM with start record",
         "FIRMVTR-900_0412",
         {ARM_0800, D1, ARM_6401, D2, ARM_START, EOF_REC},
         {ARM_0800, D1, ARM_START, EOF_REC},
         {ARM_6401, D2, EOF_REC},
         0},
        // Records go to the bank their address lies in, whatever comes between.
        {"ARM bank 1 after bank 2",
         "FIRMVTR-900_1203",
         {ARM_6401, D1, ARM_0800, D2, EOF_REC},
         {ARM_0800, D2, EOF_REC},
         {ARM_6401, D1, EOF_REC},
         0},
        {"ARM start record between bank 2's address and its data",
         "FIRMVTR-900_0412",
         {ARM_0800, D1, ARM_6401, ARM_START, D2, EOF_REC},
         {ARM_0800, D1, ARM_START, EOF_REC},
         {ARM_6401, D2, EOF_REC},
         0},
        {"ARM back and forth",
         "FIRMVTR-900_0412",
         {ARM_0800, D1, ARM_6401, D2, ARM_0800, D3, ARM_6401, D3, EOF_REC},
         {ARM_0800, D1, D3, EOF_REC},
         {ARM_6401, D2, D3, EOF_REC},
         0},
        // The image ends at its end record: what follows is not read.
        {"lines after the end record",
         "FIRMVTR-900_0205",
         {D1, EOF_REC, XA_B2, D2, "", "\x1A"},
         {D1, EOF_REC},
         {EOF_REC},
         totalLength({D1, EOF_REC})},
        {"second end record",
         "FIRMVTR-900_0205",
         {D1, EOF_REC, EOF_REC},
         {D1, EOF_REC},
         {EOF_REC},
         totalLength({D1, EOF_REC})},
        {"lower-case end record",
         "FIRMVTR-900_0205",
         {D1, ":00000001ff"},
         {D1, EOF_REC},
         {EOF_REC},
         0},
        {"padded end record", "FIRMVTR-900_0205", {D1, EOF_REC + " "}, {D1, EOF_REC}, {EOF_REC}, 0},
        {"blank lines",
         "FIRMVTR-900_0205",
         {D1, "", D2, " ", EOF_REC},
         {D1, D2, EOF_REC},
         {EOF_REC},
         0},
    };
    for (const Case& c : cases) {
        for (const std::string eol : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(c.what) + (eol == "\n"   ? " LF"
                                                : eol == "\r" ? " CR"
                                                              : " CRLF"));
            view = {};
            select(write("unit.hex", header(c.id) + c.records, eol));
            EXPECT_TRUE(view.errors.empty());
            EXPECT_EQ(banco(1), c.bank1);
            EXPECT_EQ(banco(2), c.bank2);
            EXPECT_EQ(sel.size_tele, c.size ? c.size : totalLength(c.records));
            // The load gets exactly these images.
            const TrabajoCarga t = job(TIPO_VTR_NONE);
            EXPECT_EQ(t.banco1, sel.banco1);
            EXPECT_EQ(t.banco2, sel.banco2);
            EXPECT_EQ(t.size_tele, sel.size_tele);
        }
    }
}

// A damaged image is refused when it is chosen, before anything reaches the unit,
// with the line and what is wrong with it; the earlier selection is gone.
TEST_F(FilesTest, DamagedImagesAreRefusedWithTheirLine) {
    idioma_actual_texto = 2; // the reasons in English
    std::string nonHex = D1;
    nonHex[12] = 'G';
    std::string badSum = D1;
    badSum.replace(badSum.size() - 2, 2, "00");
    const struct {
        const char* what;
        std::string id;
        Lineas records;
        std::string reason; // part of the reason given
    } cases[] = {
        {"wrong checksum", "FIRMVTR-900_0205", {D1, badSum, EOF_REC}, "line 6: checksum is 00"},
        {"non-hex digit", "FIRMVTR-900_0205", {nonHex, EOF_REC}, "line 5: character 'G'"},
        {"count longer than the line",
         "FIRMVTR-900_0205",
         {D1, ":08000000112233449C", EOF_REC},
         "line 6: byte count 08"},
        {"NUL byte in a record",
         "FIRMVTR-900_0205",
         {D1, std::string(":04001000A1B2") + '\0' + "3D4E2", EOF_REC},
         "line 6: "},
        {"missing end record", "FIRMVTR-900_0205", {D1, XA_B2, D2}, "no end record"},
        {"file cut inside a record", "FIRMVTR-900_0205", {D1, D2.substr(0, 12)}, "line 6: "},
        {"conflicting overlap",
         "FIRMVTR-900_0205",
         {D1, D2, hexRecord(0x00, 0x0002, {0x33, 0x45}), EOF_REC},
         "line 7: the byte at address 0x00000003 differs from the one on line 5"},
        {"unknown record type",
         "FIRMVTR-900_0205",
         {D1, hexRecord(0x06, 0, {}), EOF_REC},
         "line 6: unknown record type 06"},
        {"ARM data before any extended address",
         "FIRMVTR-900_0412",
         {D1, ARM_0800, D2, ARM_START, EOF_REC},
         "line 5: address 0x00000000 is outside the controller's memory"},
        {"ARM data in neither bank",
         "FIRMVTR-900_0412",
         {ARM_0800, D1, ARM_6400, D2, EOF_REC},
         "line 8: address 0x64000010 is outside the controller's memory"},
        {"ARM data past the 2 MiB of flash",
         "FIRMVTR-900_0412",
         {ARM_0800, D1, hexExtendedLinear(0x0820), D2, EOF_REC},
         "line 8: address 0x08200010 is outside"},
        {"ARM data at the top of the address space",
         "FIRMVTR-900_0412",
         {hexExtendedLinear(0xFFFF), hexRecord(0x00, 0xFFF0, {1, 2, 3, 4}), EOF_REC},
         "line 6: address 0xFFFFFFF0 is outside"},
        {"ARM data after an XA address",
         "FIRMVTR-900_0412",
         {ARM_0800, D1, XA_B2, D3, EOF_REC},
         "line 8: address 0x00010020 is outside"},
        {"XA data outside its 64 KiB",
         "FIRMVTR-900_0310",
         {ARM_6401, D1, ARM_START, EOF_REC},
         "line 6: address 0x"},
        {"module HEX with a wrong checksum", "FIRMXYZ-100 0102", {badSum, EOF_REC}, "line 5: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(sample("vtr900_arm_0412.hex"));
        ASSERT_EQ(loadCheck(), -1);
        view = {};
        select(write("damaged.hex", header(c.id) + c.records));
        EXPECT_EQ(view.errors, std::vector<int>{0});
        ASSERT_EQ(view.reasons.size(), 1u);
        EXPECT_EQ(view.reasons[0].rfind("damaged.hex: ", 0), 0u) << view.reasons[0];
        EXPECT_NE(view.reasons[0].find(c.reason), std::string::npos) << view.reasons[0];
        EXPECT_FALSE(sel.valida);
        EXPECT_EQ(sel.banco1, "");
        EXPECT_EQ(sel.banco2, "");
        EXPECT_EQ(loadCheck(TIPO_VTR_ARM), 0);
        EXPECT_EQ(job(TIPO_VTR_ARM).banco1, "");
    }
}

// Every byte of a record is placed by the Intel HEX rule (on across a 64 KiB
// boundary under a linear address, wrapping inside the segment under a segment
// address) and must lie in the bank its first byte falls in: a record that ends on a
// bank's last address is loaded where the file puts it, one that runs a byte further
// is refused with its line, before anything reaches the unit.
TEST_F(FilesTest, ARecordMayEndOnItsBanksLastAddressAndNotPastIt) {
    idioma_actual_texto = 2;
    const std::vector<uint8_t> dieciseis = patron(16, 7);
    const std::vector<uint8_t> ocho(dieciseis.begin(), dieciseis.begin() + 8);
    const struct {
        const char* what;
        std::string id;
        Lineas records;
        int bank;         // where the data go; 0: refused
        uint32_t address; // the first byte's address (accepted), or the first outside
        size_t count;     // bytes placed from there (accepted)
    } cases[] = {
        {"XA bank 1 up to 0xFFFF", "FIRMVTR-900_0205", {hexRecord(0, 0xFFF8, ocho)}, 1, 0xFFF8, 8},
        {"XA bank 1 a byte past 0xFFFF",
         "FIRMVTR-900_0205",
         {hexRecord(0, 0xFFF9, ocho)},
         0,
         0x10000,
         0},
        {"XA bank 1 record running on into bank 2",
         "FIRMVTR-900_0205",
         {XA_B1, hexRecord(0, 0xFFF8, dieciseis)},
         0,
         0x10000,
         0},
        {"XA bank 2 up to 0xFFFFF",
         "FIRMVTR-900_0205",
         {hexExtendedLinear(0x000F), hexRecord(0, 0xFFF8, ocho)},
         2,
         0xFFFF8,
         8},
        {"XA bank 2 a byte past 0xFFFFF",
         "FIRMVTR-900_0205",
         {hexExtendedLinear(0x000F), hexRecord(0, 0xFFF9, ocho)},
         0,
         0x100000,
         0},
        {"XA bank 2 under a segment wraps inside it",
         "FIRMVTR-900_0205",
         {hexExtendedSegment(0x1000), hexRecord(0, 0xFFF8, dieciseis)},
         2,
         0x1FFF8,
         8},
        {"ARM flash record across 64 KiB goes on to 0x08010000",
         "FIRMVTR-900_0412",
         {ARM_0800, hexRecord(0, 0xFFF8, dieciseis)},
         1,
         0x0800FFF8,
         16},
        {"ARM flash up to its last byte",
         "FIRMVTR-900_0412",
         {hexExtendedLinear(0x081F), hexRecord(0, 0xFFF8, ocho)},
         1,
         0x081FFFF8,
         8},
        {"ARM flash a byte past its end",
         "FIRMVTR-900_0412",
         {hexExtendedLinear(0x081F), hexRecord(0, 0xFFF8, dieciseis)},
         0,
         0x08200000,
         0},
        {"ARM bank 2 up to its last byte",
         "FIRMVTR-900_0412",
         {hexExtendedLinear(0x640F), hexRecord(0, 0xFFF8, ocho)},
         2,
         0x640FFFF8,
         8},
        {"ARM bank 2 a byte past its end",
         "FIRMVTR-900_0412",
         {hexExtendedLinear(0x640F), hexRecord(0, 0xFFF9, ocho)},
         0,
         0x64100000,
         0},
        {"ARM bank 2 record running 8 bytes past its end",
         "FIRMVTR-900_0412",
         {hexExtendedLinear(0x640F), hexRecord(0, 0xFFF8, dieciseis)},
         0,
         0x64100000,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = {};
        Lineas records = c.records;
        records.push_back(EOF_REC);
        select(write("edge.hex", header(c.id) + records));
        if (c.bank == 0) {
            ASSERT_EQ(view.reasons.size(), 1u);
            char where[80];
            std::snprintf(where, sizeof where, "line %zu: address 0x%08X is outside",
                          4 + records.size() - 1, c.address);
            EXPECT_NE(view.reasons[0].find(where), std::string::npos) << view.reasons[0];
            EXPECT_FALSE(sel.valida);
            continue;
        }
        ASSERT_TRUE(view.errors.empty()) << view.reasons[0];
        // What the load gets: the record's bytes, each at the address the rule gives.
        intel_hex::Imagen im;
        intel_hex::Fallo f;
        ASSERT_TRUE(intel_hex::leer_imagen(c.bank == 1 ? sel.banco1 : sel.banco2, im, f));
        EXPECT_EQ(im.bytes(), intel_hex::leer_registro(c.records.back())->datos.size());
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(im.byte_en(c.address + static_cast<uint32_t>(i)), dieciseis[i]) << i;
        }
        if (c.address == 0x1FFF8) { // the wrapped half, at the segment's start
            for (size_t i = 8; i < 16; ++i) {
                EXPECT_EQ(im.byte_en(0x10000 + static_cast<uint32_t>(i - 8)), dieciseis[i]);
            }
        }
    }
}

TEST_F(FilesTest, ModuleFileSizeIsWhatTheTransferSends) {
    // A HEX module file is sent whole, header lines included; a binary one from the
    // byte after its header.
    select(sample("module_xyz100_0102.hex"));
    EXPECT_EQ(sel.size_tele, totalLength(*readLines(sample("module_xyz100_0102.hex"))));
    select(sample("module_xyz100_0102.bin"));
    EXPECT_EQ(sel.tipo_fichero, TIPO_FICHERO_MOD);
    EXPECT_TRUE(sel.binario);
    EXPECT_EQ(sel.banco2, *readRaw(sample("module_xyz100_0102.bin")));
    EXPECT_EQ(sel.size_tele, 1500);
}

// A module file is read once, when it is chosen: what Load sends is what was
// checked and measured, whatever becomes of the file afterwards.
TEST_F(FilesTest, ModuleFileReplacedAfterSelectionIsNotWhatIsLoaded) {
    const Lineas module = header("FIRMXYZ-100 0102") + Lineas{D1, EOF_REC};
    const std::string f = write("m.hex", module);
    select(f);
    const std::string chosen = *readRaw(f);
    write("m.hex", header("FIRMXYZ-100 0999") + Lineas{D2, D3, EOF_REC});
    const TrabajoCarga t = job(TIPO_VTR_ARM);
    EXPECT_EQ(t.id, "FIRMXYZ-100 0102");
    EXPECT_EQ(t.banco2, chosen);
    EXPECT_EQ(t.size_tele, totalLength(module));
}

// The bank images live in the selection: nothing is written next to the operator's
// file, into the current folder or into a folder shared with other processes, so a
// folder that cannot be written does not matter.
TEST_F(FilesTest, ImagesNeverLandOnDisk) {
    QTemporaryDir cache;
    const QByteArray cacheAntes = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    writeRaw("plain", "x");
    const QStringList antes = QDir::current().entryList(QDir::Files);
    for (const char* s : {"vtr900_arm_0412.hex", "vtr900_joint.hex"}) {
        SCOPED_TRACE(s);
        view = {};
        const std::string f = operador.filePath(s).toStdString();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(sample(s)), QString::fromStdString(f)));
        select(f, TIPO_VTR_ARM);
        EXPECT_TRUE(view.errors.empty());
        EXPECT_EQ(loadCheck(TIPO_VTR_ARM), -1);
        EXPECT_NE(job(TIPO_VTR_ARM).banco1, "");
    }
    EXPECT_EQ(QDir(operador.path()).entryList(QDir::Files),
              (QStringList{"plain", "vtr900_arm_0412.hex", "vtr900_joint.hex"}));
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    EXPECT_EQ(QDir::current().entryList(QDir::Files), antes);
    if (cacheAntes.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", cacheAntes);
}

TEST_F(FilesTest, DialogStartsInTheProgramsFolder) {
    const struct {
        std::string program, folder;
    } cases[] = {
        {"C:\\Program Files\\VTR\\VTR900PROG.EXE", "C:\\Program Files\\VTR\\"},
        {"/opt/vtr/vtr900prog.exe", "/opt/vtr/"},
        {"/opt/vtr/vtr900prog", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(carpeta_inicial_dialogo(c.program), c.folder) << c.program;
}

} // namespace
