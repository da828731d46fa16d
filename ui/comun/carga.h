#pragma once
// What both front ends do around the session of a port: choosing a file, handing
// the joint file chosen to the session, and emptying the sessions' trace queues.
// The window and the headless loader differ only in how they show things.

#include "common/mensajes.h"
#include "files/preparar_carga.h"
#include "files/seleccion_fichero.h"
#include "loader/procedimiento.h"

#include "common/reloj.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SesionPuerto;

// The file choice, for the kind of unit last found on the port (TIPO_VTR_*).
void elegir_fichero(const std::string& nombre, const std::string& tipo_unidad,
                    SeleccionFichero& seleccion, FileSelectionView& view);
// What a port's session is told of a file choice: whether it is a joint file, and
// the version of its ARM image, which a status refresh shows as the version to load
// on an ARM unit.
FicheroConjunto fichero_conjunto(const SeleccionFichero& seleccion);

// Empties the trace queue of each session: linea gets each traced line, perdidas the
// count of lines a worker could not queue while its queue was full, with the port
// number (COMn's n - 1) of its session.
void vaciar_trazas(const std::vector<SesionPuerto*>& sesiones,
                   const std::function<void(const QString& linea)>& linea,
                   const std::function<void(int puerto, uint64_t perdidas)>& perdidas);
// The same for one session, with the moment each line was written (on the time source).
void vaciar_trazas(SesionPuerto& sesion,
                   const std::function<void(const QString& linea, Tiempo momento)>& linea,
                   const std::function<void(int puerto, uint64_t perdidas)>& perdidas);
