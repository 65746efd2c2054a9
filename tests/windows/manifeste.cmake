# The editor for Windows carries its manifest: a resource of type 24 (RT_MANIFEST) and name 1,
# read by Windows before the program starts, that says it handles paths past 260 characters,
# draws each screen at its own scale, is made for Windows 10 and 11 and uses the common
# controls of version 6.
#   cmake -DPROGRAMME=calvorne-editeur.exe -DOBJDUMP=x86_64-w64-mingw32-objdump -P manifeste.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAMME} OUTPUT_VARIABLE entetes RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} ne lit pas ${PROGRAMME}")
endif()
# In the table of resource types, the type 0x18 and, under it, the name 1.
if(NOT entetes MATCHES "Entry: ID: 0x0*18, Value: 0x[0-9a-f]+\n[^\n]*Name Table[^\n]*\n[^\n]*Entry: ID: 0x0*1,")
  message(FATAL_ERROR "${PROGRAMME} n'a pas de manifeste (ressource 24, nom 1)")
endif()
file(STRINGS ${PROGRAMME} lignes REGEX "[<>]")
string(JOIN "\n" texte ${lignes})
foreach(attendu
    "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"
    "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"
    "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"
    "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
    "<requestedExecutionLevel level=\"asInvoker\"")
  string(FIND "${texte}" "${attendu}" place)
  if(place EQUAL -1)
    message(FATAL_ERROR "Le manifeste de ${PROGRAMME} ne dit pas : ${attendu}")
  endif()
endforeach()
message(STATUS "${PROGRAMME} : manifeste complet")
