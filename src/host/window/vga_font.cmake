# The window's 8 x 16 VGA font: Debian's console font, turned into a header at build time,
# so the installed program needs no font file. Sets SCRIBOMATA_VGA_FONT_HEADER and
# SCRIBOMATA_VGA_FONT_INCLUDE_DIR.
find_file(SCRIBOMATA_VGA_FONT default8x16.psf.gz PATHS /usr/share/consolefonts NO_DEFAULT_PATH
          DOC "The window's 8 x 16 PSF font, gzip-compressed")
if(NOT SCRIBOMATA_VGA_FONT OR NOT EXISTS "${SCRIBOMATA_VGA_FONT}")
  message(FATAL_ERROR
    "The window's font /usr/share/consolefonts/default8x16.psf.gz is missing. Install "
    "Debian's console-data package (scripts/install-deps does), or name another 8 x 16 PSF "
    "font with -DSCRIBOMATA_VGA_FONT=FILE.psf.gz")
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
set(SCRIBOMATA_VGA_FONT_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
set(SCRIBOMATA_VGA_FONT_HEADER ${SCRIBOMATA_VGA_FONT_INCLUDE_DIR}/host/window/vga_font_8x16.h)
set(plain_font ${CMAKE_BINARY_DIR}/generated/vga_font.psf)
get_filename_component(font_name ${SCRIBOMATA_VGA_FONT} NAME)
add_custom_command(
  OUTPUT ${SCRIBOMATA_VGA_FONT_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SCRIBOMATA_VGA_FONT_INCLUDE_DIR}/host/window
  COMMAND ${CMAKE_COMMAND} -E copy ${SCRIBOMATA_VGA_FONT} ${plain_font}.gz
  COMMAND ${GZIP_PROGRAM} -df ${plain_font}.gz
  COMMAND psf_to_font ${plain_font} ${SCRIBOMATA_VGA_FONT_HEADER} ${font_name}
  DEPENDS psf_to_font ${SCRIBOMATA_VGA_FONT}
  COMMENT "Turning the VGA font into data"
  VERBATIM)
