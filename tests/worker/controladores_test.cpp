// The controller table: each row is found by the kinds that name it, nothing is
// found for a kind no controller stands for (module firmware, no unit), and the
// bank-1 range a row checks an image against is the range the file selection routes
// bank 1 into, so that no image the file check accepted is refused at the load.
#include "common/global.h"
#include "common/memoria_controladores.h"
#include "loader/controlador.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(Controllers, EachRowIsFoundByItsKindsAndChecksTheBankTheFileSelectionRoutes) {
    ASSERT_EQ(controladores().size(), 2u);
    std::set<std::string> unidades, ficheros;
    for (const Controlador* k : controladores()) {
        SCOPED_TRACE(k->nombre());
        EXPECT_EQ(controlador_de_unidad(k->tipo_unidad()), k);
        EXPECT_EQ(controlador_de_fichero(k->tipo_fichero()), k);
        unidades.insert(k->tipo_unidad());
        ficheros.insert(k->tipo_fichero());
        const RangoMemoria esperado = banco1_de(k->tipo_unidad() == TIPO_VTR_ARM);
        EXPECT_EQ(k->banco1().desde, esperado.desde);
        EXPECT_EQ(k->banco1().hasta, esperado.hasta);
    }
    EXPECT_EQ(unidades, (std::set<std::string>{TIPO_VTR_ARM, TIPO_VTR_XA}));
    EXPECT_EQ(ficheros, (std::set<std::string>{TIPO_FICHERO_VTR_ARM, TIPO_FICHERO_VTR_XA}));
    EXPECT_EQ(controlador_de_unidad(TIPO_VTR_NONE), nullptr);
    EXPECT_EQ(controlador_de_fichero(TIPO_FICHERO_MOD), nullptr);
    EXPECT_EQ(controlador_de_fichero(""), nullptr);
}
