#pragma once

// Windows' paths and reparse points, as plain text and numbers: no call to the system, so that
// they are the same on every machine (and tested on every one). The Windows layer hands every
// path it gives the system through CheminEtendu, and every path it gives back through
// CheminSansPrefixe.

#include <cstdint>
#include <string>
#include <string_view>

namespace calvorne::systeme {

/// The path as Windows' W functions take it whatever its length (past the classic 260
/// characters, when the program says it is aware of long paths or not) and wherever it is:
/// behind the prefix "\\?\", or "\\?\UNC\server\share\..." for a share's "\\server\share\...".
/// That prefix turns off what Windows does to a path itself, so that is done here first, the way
/// Windows does it: a relative path ("x", "C:x" on that drive, "\x" from the root) is completed
/// against `courant`, the current folder (absolute); separators become backslashes, runs of them
/// one; "." and ".." are resolved by the text (never above the drive or the share); a name that
/// ends in one dot loses it, and the last name loses its trailing dots and spaces. A path that
/// has the prefix already is left as it is, and so is a device's ("\\.\..."), or one that cannot
/// be completed (no current folder, a share with no name).
[[nodiscard]] std::string CheminEtendu(std::string_view chemin, std::string_view courant);

/// The path without that prefix, as a player writes it: "\\?\C:\x" is "C:\x",
/// "\\?\UNC\server\share\x" is "\\server\share\x". Any other path is left as it is (a volume
/// with no drive letter, "\\?\Volume{...}\x", has no other name).
[[nodiscard]] std::string CheminSansPrefixe(std::string_view chemin);

/// The folder above an extended path (CheminEtendu's), or empty at the root of its drive or
/// share.
[[nodiscard]] std::string ParentEtendu(std::string_view etendu);

/// What a reparse point is, by its tag: a link, which leads to another name (a symbolic link, a
/// junction or a volume mounted in a folder, a link of WSL...: the tags Windows marks as name
/// surrogates), or a file or folder in its own right whose content a driver of the system
/// provides (OneDrive's files and folders kept in the cloud, deduplicated or compressed files,
/// archives kept elsewhere...), opened as any other file.
enum class Reparation { Lien, Ordinaire };
[[nodiscard]] Reparation GenreDeReparation(std::uint32_t etiquette);

} // namespace calvorne::systeme
