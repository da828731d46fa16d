// The catalogue of operator texts: every key in every language, placeholders kept in
// each translation, the message table as its first rows, and the filling of
// placeholders.
#include "common/global.h"
#include "common/textos.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The placeholders a text holds: "%1", "%2", ...
std::multiset<std::string> marcas(const std::string& t) {
    std::multiset<std::string> m;
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] == '%' && t[i + 1] >= '1' && t[i + 1] <= '9')
            m.insert(t.substr(i, 2));
    return m;
}

const int INGLES = idioma_para_codigo("en");

TEST(Catalogue, EveryKeyHasAllLanguagesWithTheEnglishPlaceholders) {
    ASSERT_EQ(tabla_textos.size(), static_cast<size_t>(NUM_TEXTOS));
    for (int n = 0; n < NUM_TEXTOS; ++n) {
        const auto clave = static_cast<Texto>(n);
        SCOPED_TRACE("key " + std::to_string(n));
        EXPECT_EQ(tabla_textos[static_cast<size_t>(n)].clave, clave);
        const std::string ingles = texto(clave, INGLES);
        ASSERT_FALSE(ingles.empty());
        const auto esperadas = marcas(ingles);
        // Placeholders are numbered from %1 without a gap.
        for (size_t k = 1; k <= esperadas.size(); ++k)
            if (esperadas.count("%" + std::to_string(k)) == 0)
                ADD_FAILURE() << "%" << k << " missing in \"" << ingles << "\"";
        for (int idioma = 0; idioma < NUM_IDIOMAS; ++idioma) {
            const std::string t = texto(clave, idioma);
            EXPECT_FALSE(t.empty()) << "language " << idioma;
            EXPECT_EQ(marcas(t), esperadas) << "language " << idioma << ": \"" << t << "\"";
        }
    }
}

// A row past the message table whose English holds words has a text of its own in
// French, Spanish and Italian: a row added in English only, or copied across, fails
// here. The exceptions are rows whose text is the same word in that language.
TEST(Catalogue, EveryRowIsTranslated) {
    struct Igual {
        Texto clave;
        const char* codigo; // the language in which it stays as in English; nullptr: all
    };
    const Igual iguales[] = {
        {Texto::NoDetectadoArm, nullptr}, // the same fixed text everywhere on purpose
        {Texto::ResultadoOk, nullptr},    {Texto::ColumnaPuerto, "fr"},
        {Texto::ColumnaVersion, "fr"},    {Texto::UnidadesColPuerto, "fr"},
        {Texto::InfoFichero, "es"},   // "bytes"
        {Texto::LineaDuracion, "it"}, // "in %1 s"
    };
    auto igual = [&](Texto clave, int idioma) {
        for (const Igual& i : iguales)
            if (i.clave == clave && (!i.codigo || idioma_para_codigo(i.codigo) == idioma))
                return true;
        return false;
    };
    auto conLetras = [](const std::string& t) {
        for (const char c : t)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                return true;
        return false;
    };
    for (int n = NUM_MENSAJES; n < NUM_TEXTOS; ++n) {
        const auto clave = static_cast<Texto>(n);
        const std::string ingles = texto(clave, INGLES);
        if (!conLetras(ingles))
            continue;
        for (const char* codigo : {"fr", "es", "it"}) {
            const int idioma = idioma_para_codigo(codigo);
            const bool mismo = ingles == texto(clave, idioma);
            EXPECT_EQ(mismo, igual(clave, idioma))
                << "key " << n << " in " << codigo << ": \"" << texto(clave, idioma) << "\""
                << (mismo ? " is the English text" : " is listed as the same as the English");
        }
    }
}

TEST(Catalogue, MessageTableIsItsFirstRowsWithTheSameNumbers) {
    for (int n = 0; n < NUM_MENSAJES; ++n)
        for (int idioma = 0; idioma < NUM_IDIOMAS; ++idioma) {
            EXPECT_EQ(texto_mensaje(idioma, n), texto(static_cast<Texto>(n), idioma))
                << idioma << "/" << n;
            EXPECT_EQ(
                tabla_errores_idioma[static_cast<size_t>(n)].textos[static_cast<size_t>(idioma)],
                texto(static_cast<Texto>(n), idioma));
        }
    EXPECT_EQ(texto_de(Mensaje::SinEspacio), Texto::SinEspacio);
    EXPECT_EQ(static_cast<int>(Texto::SinEspacio), 20);
    EXPECT_STREQ(texto(Texto::CargaOk, 3), "Conclusione dell`aggiornamento");
}

TEST(Catalogue, ColumnsOutsideTheTableGiveEnglish) {
    for (int idioma : {-1, NUM_IDIOMAS, 100})
        EXPECT_STREQ(texto(Texto::HexCorto, idioma), "record too short") << idioma;
    EXPECT_STREQ(texto(Texto::HexCorto, idioma_para_codigo("fr")), "enregistrement trop court");
}

TEST(Catalogue, FillingPlaceholders) {
    struct Caso {
        const char* plantilla;
        std::initializer_list<std::string_view> valores;
        const char* esperado;
    };
    const Caso casos[] = {
        {"checksum is %1, should be %2", {"3F", "40"}, "checksum is 3F, should be 40"},
        // Out of order, and one used twice.
        {"%2 before %1, %2 again", {"a", "b"}, "b before a, b again"},
        // A value holding a placeholder is not filled again.
        {"character %1 is not a hexadecimal digit, %2",
         {"'%2'", "x"},
         "character '%2' is not a hexadecimal digit, x"},
        // A placeholder without a value stays; a lone % and %0 are not placeholders.
        {"%1 and %3", {"one"}, "one and %3"},
        {"100% of %0, %", {"z"}, "100% of %0, %"},
        {"no placeholder", {}, "no placeholder"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(rellenar(c.plantilla, c.valores), c.esperado) << c.plantilla;
    // Values built at run time fill the same way.
    EXPECT_EQ(rellenar("%2 (%1)", std::vector<std::string>{"a%1", "b"}), "b (a%1)");
    EXPECT_EQ(texto(Texto::VersionesDistintas, 1, {"4.10", "4.12"}),
              "La unidad indica 4.10, el fichero es 4.12");
}

} // namespace
