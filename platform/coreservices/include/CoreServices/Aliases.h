// The Alias Manager stand-in: an alias records an item's identity and places, so it can be
// found again after a move, and tells when the item no longer exists.
#pragma once
#include <CoreServices/Files.h>

CF_EXTERN_C_BEGIN

typedef long Size;
typedef char *Ptr;
typedef Ptr *Handle;
typedef struct AliasRecord *AliasPtr;
typedef AliasPtr *AliasHandle;

CF_EXPORT Handle NewHandle(Size byteCount);
CF_EXPORT Size GetHandleSize(Handle h);
CF_EXPORT void DisposeHandle(Handle h);

enum { kResolveAliasFileNoUI = 0x00000001 };

CF_EXPORT OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias);
/* An item of a volume Trash is looked for on the volume that holds fromFile, wherever it is
   mounted now; with fromFile null, only where it was, on a file system of the name recorded. */
CF_EXPORT OSErr FSResolveAliasWithMountFlags(const FSRef *fromFile, AliasHandle inAlias, FSRef *target,
                                             Boolean *wasChanged, unsigned long mountFlags);
/* Trovemark's own: where the item came from before it was put in a freedesktop Trash (the
   absolute path its .trashinfo named when the alias was made), in *path (free it with free);
   fnfErr when the alias recorded none, paramErr for damaged bytes. */
CF_EXPORT OSErr TMAliasCopyOriginalPath(AliasHandle inAlias, char **path);
/* Trovemark's own: the alias was made on a file system of another name than the one that holds
   fromFile now, as on a volume copied whole (with its records) to another. */
CF_EXPORT Boolean TMAliasMadeOnAnotherVolume(AliasHandle inAlias, const FSRef *fromFile);
/* Trovemark's own: the alias recorded the item's birth time. Without one, an inode number alone
   does not tell the item from a later object given its freed number. */
CF_EXPORT Boolean TMAliasRecordsBirthTime(AliasHandle inAlias);
/* Trovemark's own: that place relative to the top folder of the volume whose Trash held the
   item, as a volume's Trash keeps it: it holds wherever the volume is mounted now. fnfErr for an
   item of the home Trash or an original place outside the volume, paramErr for damaged bytes. */
CF_EXPORT OSErr TMAliasCopyOriginalPathInVolume(AliasHandle inAlias, char **path);

CF_EXTERN_C_END
