// Joint files: the split into six images and the choice of the image to load.
#include "common/intel_hex.h"
#include "files_fixture.h"
#include "support/hex_records.h"

namespace {

// The Intel HEX end-of-file record: byte count 00, address 0000, type 01, checksum FF. Every bank
// file the split writes must close with it.
const std::string EOF_REC = ":00000001FF";
// Upper address halves from hexExtendedLinear. XA bank 1 uses 0x0000. XA bank 2 uses 0x0001, so
// its data lies at 0x10000 and up. ARM flash uses 0x0800, and ARM bank 2 uses 0x6401.
const std::string XA_B1 = hexExtendedLinear(0x0000);
const std::string XA_B2 = hexExtendedLinear(0x0001);
const std::string ARM_0800 = hexExtendedLinear(0x0800);
const std::string ARM_6401 = hexExtendedLinear(0x6401);
// A type 05 start record. In every ARM case below it stays in bank 1, just before that bank's end
// record.
const std::string ARM_START = hexRecord(0x05, 0, {0x08, 0x00, 0x01, 0x31});
// Two four-byte data records at offsets 0x0000 and 0x0010. The bank they land in depends only on
// the address record in force before them.
const std::string D1 = hexRecord(0x00, 0x0000, {0x11, 0x22, 0x33, 0x44});
const std::string D2 = hexRecord(0x00, 0x0010, {0xA1, 0xB2, 0xC3, 0xD4});

// Takes the left list by value and appends to that copy, so chained sums never change JOINT_HEADER
// or the record lists.
Lineas operator+(Lineas a, const Lineas& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A section is its marker line, three more header lines, then its records. The size checks leave
// these four lines out.
Lineas section(const std::string& marker, const Lineas& records) {
    return Lineas{marker, "00000000", "11111111", "HEX"} + records;
}
const Lineas JOINT_HEADER = {"VTR-JOINT", "x", "y", "z"};
// D1 lands in bank 1 under upper address 0, and D2 in bank 2 after XA_B2.
const Lineas I2C = {XA_B1, D1, XA_B2, D2, EOF_REC};
// All of this image lies in bank 1, with its records out of address order.
const Lineas CLASSA = {D2, D1, EOF_REC};
// Uses both ARM banks and a start record, so one section exercises every routing rule.
const Lineas ARM = {ARM_0800, D1, ARM_6401, D2, ARM_START, EOF_REC};

// Slot 2*n holds bank 1 and slot 2*n+1 bank 2 of image n, in the order I2C, CLASS A, ARM. An empty
// optional differs from an empty list, so Images{} matches only the result for a rejected
// selection.
struct Images {
    std::optional<Lineas> files[6];
    bool operator==(const Images&) const = default;
};

class JointTest : public FilesTest {
protected:
    // Bank 1 and bank 2 of the I2C, CLASS A and ARM images; none after a failure.
    Images images() const {
        Images r;
        // A rejected file leaves every slot empty. The rejection tests compare against Images{}
        // for this reason.
        if (!sel.valida)
            return r;
        // i / 2 picks the image and i % 2 the bank. For example, i = 5 gives bank 2 of image 2,
        // the ARM image.
        for (int i = 0; i < 6; ++i) {
            const ImagenJoint& im = sel.imagenes[static_cast<size_t>(i / 2)];
            r.files[i] = splitLines(i % 2 == 0 ? im.banco1 : im.banco2);
        }
        return r;
    }
    const ImagenJoint& image(ImagenUnidad k) const { return sel.imagen(k); }
    // What the loader will be given: every bank that is not empty is an image the
    // Intel HEX reader accepts whole (one end record, at the end).
    void expect_banks_read_whole() const {
        // Empty banks belong to images the file does not hold and are skipped. Every other bank
        // must pass the library's whole-image reader, and on failure the test prints the reason
        // and the bank.
        for (const ImagenJoint& im : sel.imagenes)
            for (const std::string* banco : {&im.banco1, &im.banco2}) {
                if (banco->empty())
                    continue;
                intel_hex::Imagen img;
                intel_hex::Fallo f;
                EXPECT_TRUE(intel_hex::leer_imagen(*banco, img, f))
                    << im.id << ": " << intel_hex::describir(f, 2) << "\n"
                    << *banco;
            }
    }
    // Selects a file that must be accepted as a joint file. The unit defaults to ARM.
    void choose(const std::string& f, const std::string& unit = TIPO_VTR_ARM) {
        // Clears the view so that errors left by an earlier selection cannot fail the check below.
        view = {};
        select(f, unit);
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        ASSERT_TRUE(sel.joint);
    }
};

TEST_F(JointTest, SampleIsSplitIntoItsThreeImages) {
    // The ARM image of the joint sample is the single ARM sample; both splits must agree.
    select(sample("vtr900_arm_0412.hex"));
    // Copied now, because the joint selection below replaces sel.
    const auto single1 = banco(1), single2 = banco(2);
    const int singleSize = sel.size_tele;

    choose(sample("vtr900_joint.hex"));
    EXPECT_EQ(view.module, "VTR-900");
    EXPECT_EQ(image(ImagenUnidad::I2C).version, "2.05");
    EXPECT_EQ(image(ImagenUnidad::ClassA).version, "3.06");
    EXPECT_EQ(image(ImagenUnidad::Arm).version, "4.12");
    EXPECT_EQ(image(ImagenUnidad::I2C).id, "FIRMVTR-900_0205");
    EXPECT_EQ(image(ImagenUnidad::ClassA).id, "FIRMVTR-900_0306");
    EXPECT_EQ(image(ImagenUnidad::Arm).id, "FIRMVTR-900_0412");
    for (const ImagenJoint& i : sel.imagenes)
        EXPECT_TRUE(i.presente);
    const Images im = images();
    // The ARM slots, 4 and 5, must equal the single file's banks line for line.
    EXPECT_EQ(im.files[4], single1);
    EXPECT_EQ(im.files[5], single2);
    EXPECT_EQ(image(ImagenUnidad::Arm).size_tele, singleSize);
    // The XA images have a section header of four lines that the sizes leave out.
    for (int k : {0, 2}) {
        ASSERT_TRUE(im.files[k] && im.files[k + 1]);
        ASSERT_GE(im.files[k]->size(), 2u);
        EXPECT_EQ(im.files[k]->back(), EOF_REC);
        EXPECT_NE((*im.files[k])[im.files[k]->size() - 2], EOF_REC) << "section ends in bank 2";
        EXPECT_EQ(im.files[k + 1]->back(), EOF_REC);
        // The size is that of the section's record lines, as the file gives them.
        const Lineas all = *readLines(sample("vtr900_joint.hex"));
        const std::string& marker = sel.imagenes[static_cast<size_t>(k / 2)].id;
        auto at = std::find(all.begin(), all.end(), marker);
        ASSERT_NE(at, all.end());
        const auto records = at + 4;
        const auto end = std::find(records, all.end(), EOF_REC);
        ASSERT_NE(end, all.end());
        EXPECT_EQ(sel.imagenes[static_cast<size_t>(k / 2)].size_tele,
                  totalLength(Lineas(records, end + 1)));
    }
}

TEST_F(JointTest, SectionOrderDoesNotMatter) {
    // The same three sections are used twice, first in the order I2C, CLASS A, ARM.
    const Lineas i2c = section("FIRMVTR-900_0205", I2C), cla = section("FIRMVTR-900_0306", CLASSA),
                 arm = section("FIRMVTR-900_0412", ARM);
    choose(write("a.hex", JOINT_HEADER + i2c + cla + arm));
    const Images first = images();
    // Reads the current selection each time it is called, so after the second choose it gives the
    // reordered file's versions.
    auto versions = [&] {
        return image(ImagenUnidad::I2C).version + image(ImagenUnidad::ClassA).version +
               image(ImagenUnidad::Arm).version;
    };
    const std::string before = versions();
    const int sizes[3] = {image(ImagenUnidad::I2C).size_tele, image(ImagenUnidad::ClassA).size_tele,
                          image(ImagenUnidad::Arm).size_tele};

    // The sections are reversed, and plain text lines sit before and between them. The split,
    // versions and sizes must not change.
    choose(write("b.hex",
                 JOINT_HEADER + Lineas{"junk between"} + arm + Lineas{"more junk"} + cla + i2c));
    EXPECT_EQ(images(), first);
    EXPECT_EQ(versions(), before);
    EXPECT_EQ(image(ImagenUnidad::I2C).size_tele, sizes[0]);
    EXPECT_EQ(image(ImagenUnidad::ClassA).size_tele, sizes[1]);
    EXPECT_EQ(image(ImagenUnidad::Arm).size_tele, sizes[2]);
    // Sizes cover only a section's record lines, so they equal the record lists' own length.
    EXPECT_EQ(sizes[0], totalLength(I2C)); // marker and header lines not counted
    EXPECT_EQ(sizes[2], totalLength(ARM));
}

TEST_F(JointTest, EndRecordsAtTheEndsOfTheBankFiles) {
    struct Case {
        const char* what;
        std::string marker;
        Lineas records, bank1, bank2;
    };
    // For each case, the records of one section and the two bank files they must split into.
    const Case cases[] = {
        {"XA never in bank 2", "FIRMVTR-900_0205", {D1, D2, EOF_REC}, {D1, D2, EOF_REC}, {}},
        {"XA ending in bank 2",
         "FIRMVTR-900_0306",
         {XA_B1, D1, XA_B2, D2, EOF_REC},
         {D1, EOF_REC}, // upper address 0: bank 1 needs no address record
         {XA_B2, D2, EOF_REC}},
        {"ARM ending with its start record",
         "FIRMVTR-900_0412",
         ARM,
         {ARM_0800, D1, ARM_START, EOF_REC},
         {ARM_6401, D2, EOF_REC}},
        {"ARM ending in bank 2",
         "FIRMVTR-900_0412",
         {ARM_0800, D1, ARM_6401, D2, EOF_REC},
         {ARM_0800, D1, EOF_REC},
         {ARM_6401, D2, EOF_REC}},
        {"ARM never in bank 2",
         "FIRMVTR-900_0400",
         {ARM_0800, D1, EOF_REC},
         {ARM_0800, D1, EOF_REC},
         {EOF_REC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        choose(write("j.hex", JOINT_HEADER + section(c.marker, c.records)));
        // Character 13 of the marker is the major version digit. In "FIRMVTR-900_0205" it is '2',
        // giving slot 0 (I2C). A '3' gives 2 (CLASS A), and anything else gives 4 (ARM).
        const int k = c.marker[13] == '2' ? 0 : c.marker[13] == '3' ? 2 : 4;
        const Images im = images();
        EXPECT_EQ(im.files[k], c.bank1);
        EXPECT_EQ(im.files[k + 1], c.bank2);
        expect_banks_read_whole();
        // The images the file lacks come back as present but empty lists, not as empty optionals.
        for (int other = 0; other < 6; other += 2)
            if (other != k) {
                EXPECT_EQ(im.files[other], Lineas{});
                EXPECT_EQ(im.files[other + 1], Lineas{});
            }
    }
}

// A kind that comes twice (one version in both sections) is appended: both
// sections' records, each routed to its bank, then one end record closing each bank.
TEST_F(JointTest, RepeatedKindIsAppended) {
    // Two sections with one identical marker. The first holds bank 1 data and the second holds
    // bank 2 data.
    choose(write("r.hex", JOINT_HEADER + section("FIRMVTR-900_0207", {D1, EOF_REC}) +
                              section("FIRMVTR-900_0207", {XA_B2, D2, EOF_REC})));
    EXPECT_EQ(image(ImagenUnidad::I2C).version, "2.07");
    EXPECT_EQ(image(ImagenUnidad::I2C).id, "FIRMVTR-900_0207");
    // The size counts both sections' record lines, end records included.
    EXPECT_EQ(image(ImagenUnidad::I2C).size_tele, totalLength({D1, EOF_REC, XA_B2, D2, EOF_REC}));
    const Images im = images();
    // Each bank gets one end record, even though the two sections brought two.
    EXPECT_EQ(im.files[0], (Lineas{D1, EOF_REC}));
    EXPECT_EQ(im.files[1], (Lineas{XA_B2, D2, EOF_REC}));
    expect_banks_read_whole();
}

// Each section is an image of its own, checked whole: one that is damaged or cut
// short (no end record before the end of the file) rejects the file.
TEST_F(JointTest, DamagedSectionRejectsTheFile) {
    idioma_actual_texto = 2; // the reasons in English
    // Replaces the checksum, the last two hex digits, with 00.
    std::string badSum = D2;
    badSum.replace(badSum.size() - 2, 2, "00");
    const struct {
        const char* what;
        Lineas lines;
        std::string reason;
    } cases[] = {
        {"ARM section cut inside its records",
         JOINT_HEADER + section("FIRMVTR-900_0412", {ARM_0800, D1, ARM_6401}),
         "FIRMVTR-900_0412: no end record"},
        {"ARM section cut, swallowing the next marker",
         JOINT_HEADER + section("FIRMVTR-900_0412", {ARM_0800, D1, ARM_6401}) +
             section("FIRMVTR-900_0205", I2C),
         "FIRMVTR-900_0412: line 12: not an Intel HEX record"},
        {"section cut inside its header lines", JOINT_HEADER + Lineas{"FIRMVTR-900_0306", "a"},
         "FIRMVTR-900_0306: no end record"},
        {"wrong checksum in the CLASS A section",
         JOINT_HEADER + section("FIRMVTR-900_0412", ARM) +
             section("FIRMVTR-900_0306", {D1, badSum, EOF_REC}),
         "FIRMVTR-900_0306: line 20: checksum is 00"},
        {"ARM data before any extended address",
         JOINT_HEADER + section("FIRMVTR-900_0412", {D1, ARM_6401, D2, EOF_REC}),
         "FIRMVTR-900_0412: line 9: address 0x00000000 is outside"},
        // Appended sections of one kind must agree where they meet.
        {"a repeated kind giving a byte another value",
         JOINT_HEADER + section("FIRMVTR-900_0207", {D1, EOF_REC}) +
             section("FIRMVTR-900_0207",
                     {hexRecord(0x00, 0x0000, {0x11, 0x22, 0x33, 0x45}), EOF_REC}),
         "FIRMVTR-900_0207: line 15: the byte at address 0x00000003 differs from the one on "
         "line 9"},
        // Which version would the unit end with?
        {"a repeated kind naming another version",
         JOINT_HEADER + section("FIRMVTR-900_0201", {D1, EOF_REC}) +
             section("FIRMVTR-900_0207", {XA_B2, D2, EOF_REC}),
         "two FIRMVTR-900_02 sections with different identification lines: FIRMVTR-900_0201 on "
         "line 5, FIRMVTR-900_0207 on line 11"},
        {"no section at all", JOINT_HEADER + Lineas{"bundle of 3 images", D1, EOF_REC},
         "a joint file without any image section"},
        {"ARM data in neither bank",
         JOINT_HEADER +
             section("FIRMVTR-900_0412", {ARM_0800, D1, hexExtendedLinear(0x6400), D2, EOF_REC}),
         "FIRMVTR-900_0412: line 12: address 0x64000010 is outside"},
    };
    // The valid joint sample is selected first and its load allowed (-1). Load refused (0)
    // afterwards therefore shows that the bad file cleared the earlier selection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(sample("vtr900_joint.hex"), TIPO_VTR_ARM);
        ASSERT_EQ(loadCheck(TIPO_VTR_ARM), -1);
        view = {};
        select(write("cut.hex", c.lines), TIPO_VTR_ARM);
        // One error entry, 0, as for every rejected file in these tests, and one reason that
        // begins with the file name.
        EXPECT_EQ(view.errors, std::vector<int>{0});
        ASSERT_EQ(view.reasons.size(), 1u);
        // rfind with position 0 returns 0 only when the reason starts with "cut.hex".
        EXPECT_EQ(view.reasons[0].rfind("cut.hex", 0), 0u) << view.reasons[0];
        EXPECT_NE(view.reasons[0].find(c.reason), std::string::npos) << view.reasons[0];
        EXPECT_EQ(images(), Images{});
        EXPECT_EQ(loadCheck(TIPO_VTR_ARM), 0);
        // Rejection also blocks an XA unit, not only ARM.
        EXPECT_EQ(loadCheck(TIPO_VTR_XA, EleccionXa::ClassA), 0);
    }
}

// A joint file whose lines name firmware the split would not load is refused with
// the line, never loaded without a word about the rest: a second joint header, a
// section of a kind no joint file holds (ARM 5.01 beside ARM 4.13), a marker out of
// its layout, or one whose version the unit could not confirm.
TEST_F(JointTest, FirmwareTheSplitWouldLeaveOutRejectsTheFile) {
    idioma_actual_texto = 2;
    const struct {
        const char* what;
        Lineas lines;
        std::string reason;
    } cases[] = {
        {"an ARM 5.01 section beside ARM 4.13",
         JOINT_HEADER + section("FIRMVTR-900_0413", ARM) + section("FIRMVTR-900_0501", ARM),
         "line 15: firmware a joint file does not hold"},
        {"a second joint header",
         JOINT_HEADER + section("FIRMVTR-900_0413", ARM) + Lineas{"VTR-JOINT 0413"} +
             section("FIRMVTR-900_0207", I2C),
         "line 15: a second VTR-JOINT header"},
        {"a marker shorter than its layout",
         JOINT_HEADER + Lineas{"FIRMVTR-900_02", "a", "b", "c", D1, EOF_REC} +
             section("FIRMVTR-900_0306", CLASSA),
         "line 5: firmware a joint file does not hold"},
        {"a marker after a blank", JOINT_HEADER + section(" FIRMVTR-900_0412", ARM),
         "line 5: firmware a joint file does not hold"},
        {"a marker whose version is not digits", JOINT_HEADER + section("FIRMVTR-900_04x2", ARM),
         "line 5: firmware a joint file does not hold"},
        {"module firmware inside",
         JOINT_HEADER + section("FIRMVTR-900_0412", ARM) +
             section("FIRMXYZ-100 0102", {D1, EOF_REC}),
         "line 15: firmware a joint file does not hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No earlier selection is made here. The point is the reason given and that nothing is
        // left to load.
        view = {};
        select(write("amb.hex", c.lines), TIPO_VTR_ARM);
        EXPECT_EQ(view.errors, std::vector<int>{0});
        ASSERT_EQ(view.reasons.size(), 1u);
        // The reason names the file and the offending line together.
        EXPECT_NE(view.reasons[0].find("amb.hex: " + c.reason), std::string::npos)
            << view.reasons[0];
        EXPECT_EQ(images(), Images{});
        EXPECT_EQ(loadCheck(TIPO_VTR_ARM), 0);
    }
    // A header line that only mentions firmware is no section, and the same kind twice
    // with one version is still one image.
    choose(write("ok.hex", Lineas{"VTR-JOINT", "FIRMWARE BUNDLE", "y", "z"} +
                               section("FIRMVTR-900_0412", ARM) +
                               section("FIRMVTR-900_0412", ARM)));
    EXPECT_EQ(image(ImagenUnidad::Arm).version, "4.12");
}

TEST_F(JointTest, ScreenAfterTheSplitDependsOnTheUnit) {
    const struct {
        std::string unit, version;
        int hidden;
        std::vector<bool> load;
    } cases[] = {
        {TIPO_VTR_ARM, "4.12", 1, {false, true}},
        {TIPO_VTR_XA, "", 0, {false, true}},
        {TIPO_VTR_NONE, "", 0, {false}},
        {"", "", 0, {false}},
    };
    // Only an ARM unit shows a version and hides a group. The XA unit gets the same load flags as
    // ARM, and the no-unit and empty unit cases get a single false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        choose(sample("vtr900_joint.hex"), c.unit);
        EXPECT_EQ(view.version, c.version);
        EXPECT_EQ(view.groupHidden, c.hidden);
        EXPECT_EQ(view.loadEnabled, c.load);
    }
}

TEST_F(JointTest, SelectionTableGivesTheFittingImage) {
    const struct {
        std::string unit;
        EleccionXa choice;
        int image; // index of bank 1 in images(), -1 none
        std::string tipo, id;
        int check;
    } cases[] = {
        {TIPO_VTR_ARM, EleccionXa::Ninguna, 4, TIPO_FICHERO_VTR_ARM, "FIRMVTR-900_0412", -1},
        {TIPO_VTR_ARM, EleccionXa::I2C, 4, TIPO_FICHERO_VTR_ARM, "FIRMVTR-900_0412", -1},
        {TIPO_VTR_XA, EleccionXa::I2C, 0, TIPO_FICHERO_VTR_XA, "FIRMVTR-900_0205", -1},
        {TIPO_VTR_XA, EleccionXa::ClassA, 2, TIPO_FICHERO_VTR_XA, "FIRMVTR-900_0306", -1},
        {TIPO_VTR_XA, EleccionXa::Ninguna, -1, "", "", 21},
        {TIPO_VTR_NONE, EleccionXa::ClassA, -1, "", "", 8},
        {"", EleccionXa::Ninguna, -1, "", "", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit + " / " + std::to_string(static_cast<int>(c.choice)));
        choose(sample("vtr900_joint.hex"), c.unit);
        const Images im = images();
        EXPECT_EQ(loadCheck(c.unit, c.choice), c.check);
        const TrabajoCarga t = job(c.unit, c.choice);
        EXPECT_EQ(t.tipo_fichero, c.tipo);
        EXPECT_EQ(t.id, c.id);
        // A chosen image must reach the job as the same bank lines and size as the selection's own
        // copy.
        if (c.image >= 0) {
            const ImagenJoint& i = sel.imagenes[static_cast<size_t>(c.image / 2)];
            EXPECT_EQ(splitLines(t.banco1), im.files[c.image]);
            EXPECT_EQ(splitLines(t.banco2), im.files[c.image + 1]);
            EXPECT_EQ(t.size_tele, i.size_tele);
        } else {
            EXPECT_EQ(t.banco1, "");
            EXPECT_EQ(t.banco2, "");
        }
    }
}

TEST_F(JointTest, LoadRefusesAnImageTheFileDoesNotHold) {
    // The file holds only an I2C image, and the selection is made for an ARM unit.
    choose(write("noarm.hex", JOINT_HEADER + section("FIRMVTR-900_0205", I2C)), TIPO_VTR_ARM);
    EXPECT_EQ(view.version, "");
    EXPECT_EQ(loadCheck(TIPO_VTR_ARM), 0);
    EXPECT_EQ(job(TIPO_VTR_ARM).banco1, "");

    // An XA unit may load the I2C image, not the missing CLASS A one.
    EXPECT_EQ(loadCheck(TIPO_VTR_XA, EleccionXa::I2C), -1);
    EXPECT_EQ(loadCheck(TIPO_VTR_XA, EleccionXa::ClassA), 0);
}

TEST_F(JointTest, GarbageInAJointFileRejectsIt) {
    // One case is a 100000-byte line of 0x01 bytes after a complete section. The other is a
    // 3000-character line inside one. Either way the whole file is rejected and nothing stays
    // loadable.
    for (const auto& [what, lines] : std::vector<std::pair<std::string, Lineas>>{
             {"between sections", JOINT_HEADER + section("FIRMVTR-900_0412", ARM) +
                                      Lineas{std::string(100000, '\x01')}},
             {"inside a section",
              JOINT_HEADER + section("FIRMVTR-900_0412", {D1, std::string(3000, 'F'), EOF_REC})}}) {
        SCOPED_TRACE(what);
        view = {};
        select(write("g.hex", lines), TIPO_VTR_ARM);
        EXPECT_EQ(view.errors, std::vector<int>{0});
        EXPECT_EQ(image(ImagenUnidad::Arm).version, "");
        EXPECT_EQ(images(), Images{});
        EXPECT_EQ(view.loadEnabled, std::vector<bool>{false});
        EXPECT_EQ(loadCheck(TIPO_VTR_ARM), 0);
    }
}

// The images are the selection's own: nothing that happens to files afterwards (the
// joint file replaced or removed) changes what a load gets.
TEST_F(JointTest, ImagesStayWithTheSelection) {
    // The sample is copied into the operator folder so it can be overwritten and removed here.
    const std::string f = operador.filePath("joint.hex").toStdString();
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(sample("vtr900_joint.hex")), QString::fromStdString(f)));
    choose(f);
    const TrabajoCarga before = job(TIPO_VTR_ARM);
    ASSERT_NE(before.banco1, "");
    write("joint.hex", JOINT_HEADER + section("FIRMVTR-900_0499", ARM));
    const TrabajoCarga replaced = job(TIPO_VTR_ARM);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(f)));
    const TrabajoCarga removed = job(TIPO_VTR_ARM);
    for (const TrabajoCarga* t : {&replaced, &removed}) {
        EXPECT_EQ(t->id, "FIRMVTR-900_0412");
        EXPECT_EQ(t->banco1, before.banco1);
        EXPECT_EQ(t->banco2, before.banco2);
    }
}

TEST_F(JointTest, SingleFileAfterAJointFileIsLoadedAsItself) {
    choose(sample("vtr900_joint.hex"));
    // A single XA file chosen after the joint one must drop the joint flag and be loadable as that
    // file.
    select(sample("vtr900_xa_0310.hex"), TIPO_VTR_ARM);
    EXPECT_FALSE(sel.joint);
    EXPECT_EQ(sel.tipo_fichero, TIPO_FICHERO_VTR_XA);
    EXPECT_EQ(loadCheck(TIPO_VTR_ARM), -1);
    EXPECT_EQ(job(TIPO_VTR_ARM).id, "FIRMVTR-900_0310");
}

} // namespace
