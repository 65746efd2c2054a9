#pragma once

// The savegame core's whole API: editor values, load and save.

#include "annulation.h"
#include "ecriture.h"
#include "erreurs.h"
#include "lecteur.h"
#include "lecture.h"
#include "support.h"
#include "systeme/systeme.h"
#include "valeurs.h"
