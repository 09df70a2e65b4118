# Damages copies of a good image folder one way at a time and expects
# `genart --verify` to refuse each copy.
# cmake -DGENART=<exe> -DGOOD=<images dir> -DWORK=<scratch dir> -P verify_rejects.cmake
foreach(var GENART GOOD WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(expect_rejected label)
  execute_process(COMMAND ${GENART} --verify ${WORK}/${label} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "genart --verify accepted a folder with ${label}")
  endif()
  message(STATUS "${label}: rejected: ${err}")
endfunction()

function(fresh_copy label)
  file(REMOVE_RECURSE ${WORK}/${label})
  file(MAKE_DIRECTORY ${WORK}/${label})
  file(COPY ${GOOD}/ DESTINATION ${WORK}/${label})
endfunction()

fresh_copy(intact)
execute_process(COMMAND ${GENART} --verify ${WORK}/intact RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "genart --verify refused an intact copy")
endif()

fresh_copy(missing-piece)
file(REMOVE ${WORK}/missing-piece/Pezzi/0/ReNero.png)
expect_rejected(missing-piece)

fresh_copy(truncated-png)
execute_process(COMMAND head -c 120 ${GOOD}/Selezione.png OUTPUT_FILE ${WORK}/truncated-png/Selezione.png)
expect_rejected(truncated-png)

fresh_copy(not-a-png)
file(WRITE ${WORK}/not-a-png/RedPixel.png "not a png")
expect_rejected(not-a-png)

fresh_copy(empty-file)
file(WRITE ${WORK}/empty-file/GialloOro.png "")
expect_rejected(empty-file)

fresh_copy(wrong-owner)
file(COPY_FILE ${GOOD}/Pezzi/0/PedoneBiancoRosso.png ${WORK}/wrong-owner/Pezzi/0/PedoneBiancoBlu.png)
expect_rejected(wrong-owner)

fresh_copy(owner-on-army-piece)
file(COPY_FILE ${GOOD}/Pezzi/0/PedoneNeroBlu.png ${WORK}/owner-on-army-piece/Pezzi/0/PedoneNero.png)
expect_rejected(owner-on-army-piece)

fresh_copy(wrong-army)
file(COPY_FILE ${GOOD}/Pezzi/0/ReBianco.png ${WORK}/wrong-army/Pezzi/0/ReNero.png)
expect_rejected(wrong-army)

fresh_copy(wrong-size)
file(COPY_FILE ${GOOD}/Pezzi/0/ReBianco.png ${WORK}/wrong-size/Scacchiere/1.png)
expect_rejected(wrong-size)

fresh_copy(icon-without-opaque-pixels)
file(COPY_FILE ${GOOD}/Selezione.png ${WORK}/icon-without-opaque-pixels/FrecciaDx.png)
expect_rejected(icon-without-opaque-pixels)
