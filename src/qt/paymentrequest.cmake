# The BIP70 messages and the checks of a payment request that need no window toolkit: reading,
# the merchant's certificate chain and signature, the outputs. Included by the desktop program
# and by the fuzz build, which has no toolkit; defined once per build tree.
if(NOT TARGET tolva_paymentrequest)
  find_package(Protobuf REQUIRED)
  set(TOLVA_PAYMENTREQUEST_DIR ${CMAKE_CURRENT_LIST_DIR})
  set(TOLVA_PAYMENTREQUEST_GEN ${CMAKE_BINARY_DIR}/src/qt/paymentrequest_gen)
  file(MAKE_DIRECTORY ${TOLVA_PAYMENTREQUEST_GEN})
  add_custom_command(
    OUTPUT ${TOLVA_PAYMENTREQUEST_GEN}/paymentrequest.pb.cc ${TOLVA_PAYMENTREQUEST_GEN}/paymentrequest.pb.h
    COMMAND protobuf::protoc --cpp_out=${TOLVA_PAYMENTREQUEST_GEN} -I ${TOLVA_PAYMENTREQUEST_DIR}
      ${TOLVA_PAYMENTREQUEST_DIR}/paymentrequest.proto
    DEPENDS ${TOLVA_PAYMENTREQUEST_DIR}/paymentrequest.proto protobuf::protoc
    COMMENT "Generating the payment-request messages"
    VERBATIM)
  add_library(tolva_paymentrequest STATIC
    ${TOLVA_PAYMENTREQUEST_GEN}/paymentrequest.pb.cc
    ${TOLVA_PAYMENTREQUEST_DIR}/paymentrequestcheck.cpp
    ${TOLVA_PAYMENTREQUEST_DIR}/recentrequestrecord.cpp)
  # The generated code is the compiler's, not ours: no project warnings on it.
  set_source_files_properties(${TOLVA_PAYMENTREQUEST_GEN}/paymentrequest.pb.cc PROPERTIES COMPILE_OPTIONS "-w")
  target_include_directories(tolva_paymentrequest PUBLIC ${TOLVA_PAYMENTREQUEST_GEN} ${TOLVA_PAYMENTREQUEST_DIR}/..)
  target_include_directories(tolva_paymentrequest SYSTEM PUBLIC ${Protobuf_INCLUDE_DIRS})
  target_link_libraries(tolva_paymentrequest PUBLIC tolva_common protobuf::libprotobuf-lite OpenSSL::Crypto)
endif()
