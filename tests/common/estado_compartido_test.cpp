// Shared state: the four-language message table and its lookup, the language
// choice, the CRC-32 table, the types of the timing figures; and what is not
// shared: two port sessions loading at once.
#include "common/global.h"
#include "common/reloj.h"
#include "loader/sesion_puerto.h"
#include "support/grabadora.h"
#include "support/reloj_por_hilo.h"
#include "support/worker_rig.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct ResetState {
    ResetState() { reiniciar_estado_global(); }
    ~ResetState() { reiniciar_estado_global(); }
};

TEST(MessageTable, EntriesInEveryLanguageKeepTheirExactTexts) {
    ResetState reset;
    struct Case {
        int idioma, n;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Erreur Fichier"},                      // first of the flat table
        {0, 27, "Erreur de programmation en mémoire"}, // last French
        {1, 0, "Error Fichero"},                       // first Spanish: entry 28
        {3, 27, "Errore di registrazione"},            // last of the flat table: 111
        {2, 9, " Wait  ..."},                          // two blanks kept
        {0, 12, "CRC --> "},
        {1, 7, " VTR-900 detectado"},
        {2, 8, " VTR-900 not found"},
        {3, 22, " Bytes"},
        {2, 23, " of"},
        {2, 24, "Size to program in internal memory: "},
        {1, 26, "Grabados "},
        {3, 11, "Conclusione dell`aggiornamento"}, // grave accent
        {3, 16, "Block 1 conclusione dell`aggiornamento ..."},
        {3, 1, "File non è trovato"},
        {2, 11, "OK: Update completed"},
        {2, 10, "Error: Invalid Update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.idioma) + "/" + std::to_string(c.n));
        EXPECT_STREQ(
            tabla_errores_idioma[static_cast<size_t>(c.n)].textos[static_cast<size_t>(c.idioma)],
            c.text);
        idioma_actual_texto = c.idioma;
        EXPECT_EQ(texto_mensaje(c.n), c.text);
        EXPECT_EQ(texto_mensaje(c.idioma, c.n), c.text);
    }
}

TEST(MessageTable, EveryEntryExistsAndLookupsOutsideTheTableGiveNothing) {
    ResetState reset;
    // Every row has a text in each of the four languages (the build checks it too).
    EXPECT_EQ(tabla_errores_idioma.size(), 28u);
    for (int idioma = 0; idioma < NUM_IDIOMAS; ++idioma)
        for (int n = 0; n < NUM_MENSAJES; ++n)
            EXPECT_FALSE(texto_mensaje(idioma, n).empty()) << idioma << "/" << n;
    for (int n : {-1, 28, 1000})
        EXPECT_EQ(texto_mensaje(n), "") << n;
    EXPECT_EQ(texto_mensaje(4, 0), "");
    EXPECT_EQ(texto_mensaje(-1, 0), "");
}

TEST(MessageTable, TextsWithRunTimeParts) {
    ResetState reset;
    idioma_actual_texto = 2;
    EXPECT_EQ(texto_mensaje(6) + std::to_string(2 + 1), "Error: Port --> COM3");
    idioma_actual_texto = 0;
    EXPECT_EQ(texto_mensaje(26) + std::to_string(1024) + " Bytes", "Enregistré 1024 Bytes");
}

TEST(Language, TheFourLanguagesAreChosenAndAnyOtherKeepsTheCurrentOne) {
    ResetState reset;
    struct Case {
        QLocale::Language language;
        int primaryId;
        const char* code;
        int start, chosen, after;
        int captions;        // the window's caption number
        const char* section; // of the caption dictionary
    };
    const Case cases[] = {
        {QLocale::French, 0x0C, "fr", 2, 0, 0, 2, "fr"},
        {QLocale::Spanish, 0x0A, "es", 0, 1, 1, 3, "es"},
        {QLocale::English, 0x09, "en", 0, 2, 2, 1, "en"},
        {QLocale::Italian, 0x10, "it", 0, 3, 3, 4, "it"},
        {QLocale::German, 0x07, "de", 0, -1, 0, 0, ""}, // French messages
        {QLocale::German, 0x07, "de", 2, -1, 2, 0, ""}, // left as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QLocale::languageToString(c.language).toStdString());
        idioma_actual_texto = c.start;
        EXPECT_EQ(elegir_idioma_del_sistema(QLocale(c.language)), c.chosen);
        EXPECT_EQ(idioma_actual_texto.load(), c.after);
        EXPECT_EQ(idioma_para_lenguaje(c.primaryId), c.chosen);
        EXPECT_EQ(idioma_para_codigo(c.code), c.chosen);
        EXPECT_EQ(captions_para_idioma(c.chosen), c.captions);
        EXPECT_EQ(seccion_captions(c.captions), c.section);
    }
}

TEST(Crc32Table, IsTheReflectedStandardTable) {
    EXPECT_EQ(tabla_crc32[0], 0u);
    EXPECT_EQ(tabla_crc32[1], 0x77073096u);
    EXPECT_EQ(tabla_crc32[128], 0xEDB88320u);
    EXPECT_EQ(tabla_crc32[255], 0x2D02EF8Du);
    // The standard check value of the ISO 3309 / IEEE 802.3 CRC-32.
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : std::string("123456789"))
        crc = (crc >> 8) ^ tabla_crc32[(crc ^ static_cast<uint8_t>(ch)) & 0xFF];
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(SharedState, ResetPutsTheLanguageBackToFrench) {
    idioma_actual_texto = 2;
    reiniciar_estado_global();
    EXPECT_EQ(idioma_actual_texto.load(), 0); // French until the locale is read
}

// The frames of a trace (the lines of the framed protocol's requests).
size_t tramas_en(const std::vector<std::string>& traza) {
    return static_cast<size_t>(std::count_if(traza.begin(), traza.end(), [](const std::string& l) {
        return l.rfind("TX->A5,", 0) == 0;
    }));
}

std::vector<std::string> vaciar(Tmgrupo_superv& g) {
    std::vector<std::string> r;
    while (g.traza_log.hay_mensajes())
        if (std::unique_ptr<Tmensaje> m{g.traza_log.leer()})
            r.push_back(m->ftraza);
    return r;
}

// Nothing of a port lives outside its session: two units loading at the same time,
// each through a session of its own, each get their own image, and each session's
// trace holds its own port's traffic only.
TEST(Sessions, TwoUnitsLoadingAtOnceShareNothing) {
    ResetState reset;
    SimClockPorHilo clock; // each worker on a timeline of its own
    ScopedTimeSource useClock{clock};
    idioma_actual_texto = 2;
    struct Puerto {
        std::shared_ptr<SimUnit> unidad = std::make_shared<SimUnit>(SimUnit::Controller::ARM);
        Grabadora rec;
        SesionPuerto* sesion = nullptr;
        std::vector<std::string> lineas;
        TrabajoCarga trabajo;
    };
    std::array<Puerto, 2> p;
    p[0].lineas = registros_datos(0x1000, 600, 0x21);
    p[1].lineas = registros_datos(0x2000, 1500, 0x5A);
    p[0].trabajo = trabajo_modulo_hex(p[0].lineas, "FIRMQLN-300_0102");
    p[1].trabajo = trabajo_modulo_hex(p[1].lineas, "FIRMQLN-300_0203");
    Sesiones sesiones;
    AccionesPuerto acciones;
    acciones.independiente = true;
    for (int i = 0; i < 2; ++i) {
        Puerto& u = p[static_cast<size_t>(i)];
        fijar_unidad_simulada(nombre_prueba(i), u.unidad);
        u.sesion = &sesiones.crear(nombre_prueba(i), i);
        ASSERT_EQ(seleccionar_puerto(nullptr, *u.sesion, &u.rec, acciones),
                  ResultadoSeleccion::Abierto);
    }
    for (Puerto& u : p) {
        ASSERT_TRUE(u.rec.waitFor("carga:1"));
        EXPECT_EQ(u.sesion->tipo_unidad(), TIPO_VTR_ARM);
        (void)vaciar(u.sesion->trabajador());
        u.unidad->software().clearRecords();
    }

    for (Puerto& u : p)
        u.sesion->pedir_carga(u.trabajo);
    for (Puerto& u : p)
        ASSERT_TRUE(u.rec.waitFor("fin"));

    for (size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        Puerto& u = p[i];
        const auto log = u.rec.log();
        EXPECT_EQ(log[log.size() - 2], "resultado:11:OK: Update completed");
        const auto r = u.unidad->software().records();
        EXPECT_EQ(r.identification, u.trabajo.id);
        EXPECT_EQ(r.data, concatenadas(u.lineas));
        const auto traza = vaciar(u.sesion->trabajador());
        EXPECT_GT(tramas_en(traza), 0u);
        EXPECT_EQ(tramas_en(traza), r.frames.size()) << "the trace holds this port's frames only";
        EXPECT_FALSE(u.sesion->trabajador().carga_pedida());
    }
    EXPECT_NE(p[0].unidad->software().records().frames.size(),
              p[1].unidad->software().records().frames.size());
    sesiones.liberar();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(p[static_cast<size_t>(i)].unidad->line().hostIsOpen());
        fijar_unidad_simulada(nombre_prueba(i), nullptr);
    }
}

// Counts of idle polls and durations do not mix: neither a plain number nor a
// duration becomes a count by accident, and a count is no duration.
static_assert(!std::is_convertible_v<int, Sondeos>);
static_assert(!std::is_constructible_v<Sondeos, std::chrono::milliseconds>);
static_assert(!std::is_convertible_v<Sondeos, Tiempo>);
static_assert(!std::is_constructible_v<Tiempo, Sondeos>);

} // namespace
