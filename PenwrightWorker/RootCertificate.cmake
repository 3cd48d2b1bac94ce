# The root certificate in the trust stores (library PenwrightWorkerRoot), with
# the root the build provisioned built in as PEM text.
#
# Run as a script (cmake -DROOT_CA_PEM=... -DROOT_CA_SOURCE=... -P this file),
# it writes the source that holds the PEM text; the file is rewritten only
# when its content changes.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  file(READ "${ROOT_CA_PEM}" pem)
  if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----" OR pem MATCHES "\\)PEM\"")
    message(FATAL_ERROR "${ROOT_CA_PEM} is not one PEM certificate")
  endif()
  file(CONFIGURE OUTPUT "${ROOT_CA_SOURCE}" @ONLY CONTENT
"// Made at build time from the root certificate the build provisioned.
#include \"PenwrightWorker/RootCertificate.h\"

const std::string& builtInRootCertificatePem() {
  static const std::string pem = R\"PEM(@pem@)PEM\";
  return pem;
}
")
  return()
endif()

get_property(root_ca_pem GLOBAL PROPERTY PENWRIGHT_ROOT_CA)
if(NOT root_ca_pem)
  message(FATAL_ERROR "PENWRIGHT_ROOT_CA is not set: tools/provision must come before PenwrightWorker")
endif()
set(root_ca_source ${CMAKE_CURRENT_BINARY_DIR}/generated/BuiltInRootCertificate.cc)
add_custom_command(
  OUTPUT ${root_ca_source}
  COMMAND ${CMAKE_COMMAND} -DROOT_CA_PEM=${root_ca_pem} -DROOT_CA_SOURCE=${root_ca_source}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${root_ca_pem} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Building the provisioned root certificate into the Worker"
  VERBATIM)

add_library(PenwrightWorkerRoot STATIC ${CMAKE_CURRENT_LIST_DIR}/RootCertificate.cc ${root_ca_source})
# The PEM file comes from another folder's custom command: order the targets too.
add_dependencies(PenwrightWorkerRoot PenwrightProvision)
target_include_directories(PenwrightWorkerRoot PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(PenwrightWorkerRoot PUBLIC PenwrightUtil penwright_platform PRIVATE PkgConfig::GNUTLS)
