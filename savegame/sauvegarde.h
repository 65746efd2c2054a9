#pragma once

// The savegame core's whole API: editor values, the editing session, load and save.

#include "erreurs.h"
#include "format/ecriture.h"
#include "format/lecture.h"
#include "format/valeurs.h"
#include "octets/annulation.h"
#include "octets/lecteur.h"
#include "octets/support.h"
#include "session/chargement.h"
#include "session/enregistrement.h"
#include "session/session.h"
#include "systeme/systeme.h"
