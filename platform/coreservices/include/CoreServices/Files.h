// The File Manager stand-in: references to file-system objects, catalogue information,
// volumes, special folders, and moving objects to the Trash or into a folder.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 OptionBits;
typedef UInt32 OSType;
typedef SInt16 FSVolumeRefNum;
typedef UInt32 FSCatalogInfoBitmap;
typedef UInt32 FSVolumeInfoBitmap;
typedef UInt32 FSVolumeIndex;

enum {
    noErr = 0,
    dskFulErr = -34,    /* the volume is full */
    nsvErr = -35,       /* no such volume */
    ioErr = -36,
    bdNamErr = -37,
    fnfErr = -43,       /* file not found */
    wPrErr = -44,
    fLckdErr = -45,
    vLckdErr = -46,
    fBsyErr = -47,
    dupFNErr = -48,     /* a file of that name exists */
    paramErr = -50,
    permErr = -54,
    nsDrvErr = -56,
    memFullErr = -108,
    dirNFErr = -120,
    afpAccessDenied = -5000,
    errFSNotAFolder = -1407
};

/* A reference to an existing object: its path and its identity when the reference was made
   (the birth time tells a reused inode from the object; 0 where the file system keeps none). */
typedef struct FSRef {
    char path[4096];
    UInt64 device;
    UInt64 node;
    SInt64 birthSeconds;
    UInt32 birthNanoseconds;
} FSRef;

/* Catalogue information: node IDs are inode numbers kept in their low 32 bits; the volume is the
   one holding the object, found in the mount table (kFSInvalidVolumeRefNum where that file
   system is no volume). */
enum {
    kFSCatInfoNone = 0x00000000,
    kFSCatInfoVolume = 0x00000004,
    kFSCatInfoParentDirID = 0x00000008,
    kFSCatInfoNodeID = 0x00000010,
    kFSCatInfoDataSizes = 0x00004000
};
typedef struct FSCatalogInfo {
    FSVolumeRefNum volume;
    UInt32 parentDirID;
    UInt32 nodeID;
    UInt64 dataLogicalSize;
} FSCatalogInfo;

CF_EXPORT OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);
CF_EXPORT OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);
/* Fails with fnfErr when the object is no longer where the reference names it. */
CF_EXPORT OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                                 void *outName, void *fsSpec, FSRef *parentRef);

/* Volumes: the mounted local file systems backed by a block device, indexed from 1. */
enum {
    kFSInvalidVolumeRefNum = 0,
    kFSVolInfoNone = 0x0000,
    kFSVolInfoSizes = 0x0010,
    kFSVolInfoFlags = 0x0800,
    kFSVolFlagDefaultVolumeMask = 0x0020,
    kFSVolFlagHardwareLockedMask = 0x0080,
    kFSVolFlagSoftwareLockedMask = 0x8000
};
typedef struct FSVolumeInfo {
    UInt64 totalBytes;
    UInt64 freeBytes;
    UInt16 flags;
} FSVolumeInfo;

/* With volume kFSInvalidVolumeRefNum, volumeIndex picks the volume; nsvErr past the last. */
CF_EXPORT OSErr FSGetVolumeInfo(FSVolumeRefNum volume, FSVolumeIndex volumeIndex, FSVolumeRefNum *actualVolume,
                                FSVolumeInfoBitmap whichInfo, FSVolumeInfo *info, void *volumeName, FSRef *rootDirectory);
CF_EXPORT OSStatus FSCopyURLForVolume(FSVolumeRefNum vRefNum, CFURLRef *url);
/* Trovemark's own: a time no later than the volume's mount, that of the last look of this process
   at the mount table that did not list it, however late the mount was read; false for a volume
   that the process's first look found (or one not mounted). */
CF_EXPORT Boolean TMVolumeMountedAfter(FSVolumeRefNum volume, SInt64 *seconds, UInt32 *nanoseconds);
/* Trovemark's own: a look at the mount table (read again only when it changed), which places
   whatever is mounted after it no earlier than now. */
CF_EXPORT void TMLookAtMountTable(void);
/* Trovemark's own: a name of the folder at the path that stays with it wherever its file system
   is mounted, through whichever device: the file system's name (its UUID where it has one) and
   the folder's path from that file system's root, in *name (free it with free). */
CF_EXPORT OSErr TMCopyLastingFolderName(const char *path, char **name);
/* Trovemark's own: a number that changes whenever a lasting name may have changed (a mount made,
   ended or changed; a volume learnt anew, as TMForgetChangedVolumeNote and clashes do): a name
   copied while it stood the same still stands. Read before the name it vouches for. */
CF_EXPORT UInt64 TMLastingNamesStamp(void);
/* Trovemark's own: false when the file system at the path hands out inode numbers anew at every
   mount (FAT, exFAT), so that an item is known there by its place and contents instead. */
CF_EXPORT Boolean TMVolumeKeepsNodeIDs(const char *path);
/* Trovemark's own: the birth time of the object at the path (relative to the folder `at`, a link
   not followed) where its file system keeps one that statx does not show: NTFS through ntfs-3g
   shows its creation time as an extended attribute. False when there is none. */
CF_EXPORT Boolean TMBirthTimeFromAttribute(int at, const char *path, SInt64 *seconds, UInt32 *nanoseconds);
/* Trovemark's own: notes on the volume holding the path, in this user's folder of ".Trovemark"
   at its top, what names its file system and its type, by which they are known when neither
   udev nor the device (unreadable to this user) tells them; false when it could not. */
CF_EXPORT Boolean TMNoteVolume(const char *path);
/* Trovemark's own: the volume holding the path is learnt anew (its lasting name included) when
   its note was changed since it was learnt, as another agent of the user does on a clash. */
CF_EXPORT void TMForgetChangedVolumeNote(const char *path);

/* Special folders. */
enum {
    kOnSystemDisk = -32768,
    kOnAppropriateDisk = -32767,
    kSystemDomain = -32766,
    kLocalDomain = -32765,
    kNetworkDomain = -32764,
    kUserDomain = -32763
};
enum { kTrashFolderType = 0x74727368 /* 'trsh' */ };
enum { kCreateFolder = true, kDontCreateFolder = false };
/* The Trash folder type answers the Trash's files/ folder (freedesktop layout). */
CF_EXPORT OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef *foundRef);

/* Moving. targetPath, when asked for, is malloc'ed and freed by the caller with free(). */
enum { kFSFileOperationDefaultOptions = 0, kFSFileOperationOverwrite = 0x01 };
CF_EXPORT OSStatus FSPathMoveObjectToTrashSync(const char *sourcePath, char **targetPath, OptionBits options);
CF_EXPORT OSStatus FSPathMoveObjectSync(const char *sourcePath, const char *destDirPath, CFStringRef destName,
                                        char **targetPath, OptionBits options);

CF_EXTERN_C_END
