# A file kind is declared once, by a call of marrowick_kind in its folder's
# CMakeLists.txt. From that call follow its library, its two registry scripts,
# the C++ facts of its registration (generated/<folder>/<folder>_declared.h),
# and its place in the kind list, the class map and the resources. Every
# folder whose CMakeLists.txt calls marrowick_kind is found by the top-level
# CMakeLists.txt, in the order of the folders' names.
#
# marrowick_kind(
#   NAME <what the command calls it>          e.g. "application"
#   TYPE <C++ prefix>                         e.g. Tap: the struct TapKind in HEADER
#   HEADER <header that declares TYPE>Kind    e.g. tap/tap_header.h
#   EXTENSION .<ext>
#   PROG_ID <ProgID>  TYPE_NAME <what Explorer calls the type>
#   SET_CLASS <class id>  SET_CLASS_NAME <name>  SET_SCRIPT_ID <resource id>
#   FULL_DETAILS <list> DETAILS <list> INFO_TIP <list> TILE_INFO <list> PREVIEW_DETAILS <list>
#   VISTA_FULL_DETAILS <list> [VISTA_PREVIEW_DETAILS <list>] [VISTA_PREVIEW_TITLE <list>]
#   [VISTA_INFO_TIP <list>] [VISTA_TILE_INFO <list>] [VISTA_EXTENDED_TILE_INFO <list>]
#   [VISTA_BROWSE <list>] [VISTA_SEARCH <list>] [KIND_MAP <kind>]
#   STORE_CLASS <class id>  STORE_CLASS_NAME <name>  STORE_SCRIPT_ID <resource id>
#   [FILE_STORE_CLASS <class id>  FILE_STORE_CLASS_NAME <name>  FILE_STORE_SCRIPT_ID <resource id>]
#   [THUMBNAIL_CLASS <class id>  THUMBNAIL_CLASS_NAME <name>  THUMBNAIL_SCRIPT_ID <resource id>]
#   SOURCES <files>... [LIBRARIES <libraries>...])
#
# A kind whose values need a second file beside the first declares a third
# class, a property store initialised with the file's path; a kind whose
# files carry a picture (a later receiver's recording) a thumbnail provider,
# initialised with the path too, which the file store's slot brings with it.
#
# Every list Explorer is given of a kind is here, for each Windows version:
# FULL_DETAILS to PREVIEW_DETAILS are Windows XP's columns, which the set
# face's registry script writes; the VISTA_ lists, in canonical names, are
# those of Windows Vista to 11, which registering the property store writes
# (the Content view's for browsing and for searching are VISTA_BROWSE and
# VISTA_SEARCH). A VISTA_ list a kind leaves out is a document's (below), as
# applications and patches are shown. KIND_MAP is the kind Explorer files
# the extension under ("recordedtv"), where it has one.
#
# Class ids are written as the registry scripts show them, without braces;
# their case is kept in the scripts.

set(MARROWICK_KIND_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/../resources)

# The file system's group of a Details tab, last in every kind's.
set(MARROWICK_FILE_SYSTEM_GROUP
    "System.PropGroup.FileSystem;System.ItemNameDisplay;System.ItemTypeText;System.ItemFolderPathDisplay;System.Size;System.DateCreated;System.DateModified;System.FileAttributes;System.FileOwner")

# What Windows Vista to 11 show of a file that reads like a document: title,
# author, subject and comment.
set(MARROWICK_DOCUMENT_PREVIEW_DETAILS
    "prop:*System.Title;*System.Author;*System.Subject;*System.Comment;System.Size;System.DateModified")
set(MARROWICK_DOCUMENT_PREVIEW_TITLE "prop:System.Title;System.ItemTypeText")
set(MARROWICK_DOCUMENT_INFO_TIP "prop:System.ItemTypeText;*System.Title;*System.Author;*System.Subject;System.Size")
set(MARROWICK_DOCUMENT_TILE_INFO "prop:*System.Title;*System.Author")
set(MARROWICK_DOCUMENT_EXTENDED_TILE_INFO "prop:System.ItemTypeText;*System.Title;*System.Author;System.Size")
set(MARROWICK_DOCUMENT_BROWSE
    "prop:~System.ItemNameDisplay;*System.Title;~System.Author;~System.Subject;~System.DateModified;~System.Size")
set(MARROWICK_DOCUMENT_SEARCH
    "prop:~System.ItemNameDisplay;*System.Title;~System.Author;~System.ItemFolderPathDisplay;~System.DateModified;~System.Size")

# The C++ initialisers of the Vista-to-11 lists of the kind whose parsed
# arguments are arg_*, in the order registration writes them.
function(marrowick_vista_lists out)
  set(views
      FULL_DETAILS FullDetails PREVIEW_DETAILS PreviewDetails PREVIEW_TITLE PreviewTitle INFO_TIP InfoTip
      TILE_INFO TileInfo EXTENDED_TILE_INFO ExtendedTileInfo BROWSE ContentViewModeForBrowse
      LAYOUT ContentViewModeLayoutPatternForBrowse SEARCH ContentViewModeForSearch
      LAYOUT ContentViewModeLayoutPatternForSearch)
  set(lists "")
  while(views)
    list(POP_FRONT views key name)
    if(key STREQUAL "LAYOUT")
      set(value delta)
    elseif(DEFINED arg_VISTA_${key})
      set(value "${arg_VISTA_${key}}")
    else()
      set(value "${MARROWICK_DOCUMENT_${key}}")
    endif()
    string(FIND "${value}" "\"" quote)
    string(FIND "${value}" "\\" backslash)
    if(NOT quote EQUAL -1 OR NOT backslash EQUAL -1)
      message(FATAL_ERROR "marrowick_kind in ${CMAKE_CURRENT_SOURCE_DIR}: VISTA_${key} holds a quote or a backslash")
    endif()
    string(APPEND lists "      {\"${name}\", \"${value}\"},\n")
  endwhile()
  set(${out} "${lists}" PARENT_SCOPE)
endfunction()

# The C++ initialiser of a Guid from its registry form.
function(marrowick_guid_initialiser text out)
  if(NOT text MATCHES "^[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+$")
    message(FATAL_ERROR "marrowick_kind: '${text}' is not a class id")
  endif()
  string(LENGTH "${text}" length)
  if(NOT length EQUAL 36)
    message(FATAL_ERROR "marrowick_kind: '${text}' is not a class id")
  endif()
  string(SUBSTRING "${text}" 0 8 data1)
  string(SUBSTRING "${text}" 9 4 data2)
  string(SUBSTRING "${text}" 14 4 data3)
  set(bytes "")
  foreach(offset 19 21 24 26 28 30 32 34)
    string(SUBSTRING "${text}" ${offset} 2 byte)
    list(APPEND bytes "0x${byte}")
  endforeach()
  list(JOIN bytes ", " bytes)
  set(${out} "{0x${data1}, 0x${data2}, 0x${data3}, {${bytes}}}" PARENT_SCOPE)
endfunction()

# A class that a kind may declare beside its two, PREFIX_CLASS,
# PREFIX_CLASS_NAME and PREFIX_SCRIPT_ID of marrowick_kind's arguments
# (read from its scope): its registry script, from TEMPLATE.rgs.in as
# FOLDER+SUFFIX, and what C++ (kHasMEMBER, kMEMBERClass, kMEMBERScript) and
# kinds.json need of it, in MEMBER_facts and MEMBER_json there.
function(marrowick_kind_class prefix member suffix template what)
  set(facts "  static constexpr bool kHas${member} = false;")
  set(json "")
  if(DEFINED arg_${prefix}_CLASS)
    foreach(key CLASS CLASS_NAME SCRIPT_ID)
      if(NOT DEFINED arg_${prefix}_${key})
        message(FATAL_ERROR "marrowick_kind in ${CMAKE_CURRENT_SOURCE_DIR}: ${prefix}_${key} is missing")
      endif()
      set(${prefix}_${key} "${arg_${prefix}_${key}}")
    endforeach()
    configure_file(${MARROWICK_KIND_TEMPLATES}/${template}.rgs.in ${scripts}/${folder}${suffix}.rgs @ONLY
                   NEWLINE_STYLE CRLF)
    marrowick_guid_initialiser(${arg_${prefix}_CLASS} class)
    set(facts "  // ${what} initialised with the file's path.
  static constexpr bool kHas${member} = true;
  static constexpr Guid k${member}Class = ${class};
  static constexpr const char* k${member}Script = \"${folder}${suffix}\";")
    set(json "{${arg_${prefix}_CLASS}}")
    set_property(GLOBAL APPEND PROPERTY MARROWICK_KIND_SCRIPTS
      "${folder}${suffix}=${arg_${prefix}_SCRIPT_ID}=${scripts}/${folder}${suffix}.rgs")
  endif()
  set(${member}_facts "${facts}" PARENT_SCOPE)
  set(${member}_json "${json}" PARENT_SCOPE)
endfunction()

function(marrowick_kind)
  set(one NAME TYPE HEADER EXTENSION PROG_ID TYPE_NAME SET_CLASS SET_CLASS_NAME SET_SCRIPT_ID FULL_DETAILS DETAILS
          INFO_TIP TILE_INFO PREVIEW_DETAILS STORE_CLASS STORE_CLASS_NAME STORE_SCRIPT_ID)
  set(file_store FILE_STORE_CLASS FILE_STORE_CLASS_NAME FILE_STORE_SCRIPT_ID)
  set(thumbnail THUMBNAIL_CLASS THUMBNAIL_CLASS_NAME THUMBNAIL_SCRIPT_ID)
  set(vista VISTA_FULL_DETAILS VISTA_PREVIEW_DETAILS VISTA_PREVIEW_TITLE VISTA_INFO_TIP VISTA_TILE_INFO
            VISTA_EXTENDED_TILE_INFO VISTA_BROWSE VISTA_SEARCH KIND_MAP)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "${one};${file_store};${thumbnail};${vista}" "SOURCES;LIBRARIES")
  foreach(key IN LISTS one ITEMS VISTA_FULL_DETAILS SOURCES)
    if(NOT DEFINED arg_${key})
      message(FATAL_ERROR "marrowick_kind in ${CMAKE_CURRENT_SOURCE_DIR}: ${key} is missing")
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "marrowick_kind: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)

  add_library(marrowick_${folder} STATIC ${arg_SOURCES})
  target_link_libraries(marrowick_${folder} PUBLIC marrowick_property ${arg_LIBRARIES})

  # The registry scripts: the templates filled in, CRLF as the runner reads them.
  set(scripts ${CMAKE_BINARY_DIR}/generated/scripts)
  foreach(key IN LISTS one)
    set(${key} "${arg_${key}}")
  endforeach()
  configure_file(${MARROWICK_KIND_TEMPLATES}/property_set.rgs.in ${scripts}/${arg_PROG_ID}.rgs @ONLY NEWLINE_STYLE CRLF)
  configure_file(${MARROWICK_KIND_TEMPLATES}/property_store.rgs.in ${scripts}/${folder}store.rgs @ONLY
                 NEWLINE_STYLE CRLF)
  marrowick_kind_class(FILE_STORE FileStore filestore file_property_store "The property store")
  if(DEFINED arg_THUMBNAIL_CLASS AND NOT DEFINED arg_FILE_STORE_CLASS)
    message(FATAL_ERROR "marrowick_kind in ${CMAKE_CURRENT_SOURCE_DIR}: a THUMBNAIL_CLASS comes with a FILE_STORE_CLASS")
  endif()
  marrowick_kind_class(THUMBNAIL Thumbnail thumbnail thumbnail_provider "The thumbnail provider")

  # What C++ needs of the same facts.
  marrowick_guid_initialiser(${arg_SET_CLASS} set_class)
  marrowick_guid_initialiser(${arg_STORE_CLASS} store_class)
  marrowick_vista_lists(vista_lists)
  set(kind_map nullptr)
  if(DEFINED arg_KIND_MAP)
    set(kind_map "\"${arg_KIND_MAP}\"")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/${folder}/${folder}_declared.h @ONLY CONTENT [=[
// Made by marrowick_kind from @folder@/CMakeLists.txt: change that, not this.
#pragma once

#include "property/guid.h"
#include "property/shell_views.h"

namespace mw {

struct @arg_TYPE@Declared {
  static constexpr const char* kName = "@arg_NAME@";
  static constexpr const char* kExtension = "@arg_EXTENSION@";
  static constexpr const char* kProgId = "@arg_PROG_ID@";
  static constexpr Guid kPropSetClass = @set_class@;
  static constexpr Guid kStoreClass = @store_class@;
  // The names of the kind's registry scripts, which the module finds.
  static constexpr const char* kPropSetScript = "@arg_PROG_ID@";
  static constexpr const char* kStoreScript = "@folder@store";
@FileStore_facts@
@Thumbnail_facts@
  // What the Explorer of Windows Vista to 11 shows of the kind's files.
  static constexpr ViewList kViewLists[] = {
@vista_lists@  };
  static constexpr ShellViews kShellViews{kProgId, kViewLists, @kind_map@};
};

}  // namespace mw
]=])

  # For tools and tests outside C++ (generated/kinds.json).
  set_property(GLOBAL APPEND PROPERTY MARROWICK_KIND_JSON
    "{\"name\": \"${arg_NAME}\", \"extension\": \"${arg_EXTENSION}\", \"progId\": \"${arg_PROG_ID}\", \"setClass\": \"{${arg_SET_CLASS}}\", \"storeClass\": \"{${arg_STORE_CLASS}}\", \"fileStoreClass\": \"${FileStore_json}\", \"thumbnailClass\": \"${Thumbnail_json}\"}")
  set_property(GLOBAL APPEND PROPERTY MARROWICK_KIND_LIBRARIES marrowick_${folder})
  set_property(GLOBAL APPEND PROPERTY MARROWICK_KIND_HEADERS ${arg_HEADER})
  set_property(GLOBAL APPEND PROPERTY MARROWICK_KIND_TYPES ${arg_TYPE}Kind)
  set_property(GLOBAL APPEND PROPERTY MARROWICK_KIND_EXTENSIONS ${arg_EXTENSION})
  set_property(GLOBAL APPEND PROPERTY MARROWICK_KIND_SCRIPTS
    "${arg_PROG_ID}=${arg_SET_SCRIPT_ID}=${scripts}/${arg_PROG_ID}.rgs"
    "${folder}store=${arg_STORE_SCRIPT_ID}=${scripts}/${folder}store.rgs")
endfunction()

# The folders that declare a kind.
function(marrowick_kind_folders out)
  file(GLOB lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  set(folders "")
  foreach(list IN LISTS lists)
    file(STRINGS ${CMAKE_SOURCE_DIR}/${list} calls REGEX "^marrowick_kind\\(")
    if(calls)
      get_filename_component(folder ${list} DIRECTORY)
      list(APPEND folders ${folder})
    endif()
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()
