# The privileged helpers under libexec (the hosts helper, the Docker
# installer), each with the polkit action that lets pkexec run it. An action
# names its helper by the absolute installed path, which is known only when
# installing (`cmake --install --prefix` and cpack choose the prefix then), so
# the action is written by the install step.
function(velun_install_privileged_helper target policy_name)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velun-manager)
  set(policy_in ${PROJECT_SOURCE_DIR}/data/polkit/${policy_name}.in)
  set(policy_out ${CMAKE_CURRENT_BINARY_DIR}/polkit/${policy_name})
  install(CODE "
    set(libexec_dir \"${CMAKE_INSTALL_LIBEXECDIR}\")
    if(NOT IS_ABSOLUTE \"\${libexec_dir}\")
      set(libexec_dir \"\${CMAKE_INSTALL_PREFIX}/\${libexec_dir}\")
    endif()
    set(VELUN_HELPER_PATH \"\${libexec_dir}/velun-manager/${target}\")
    set(VELUN_PROJECT_URL \"${VELUN_PROJECT_URL}\")
    configure_file(\"${policy_in}\" \"${policy_out}\" @ONLY)
  ")
  install(FILES ${policy_out} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/polkit-1/actions)
endfunction()

velun_install_privileged_helper(velun-hosts-helper com.quendal.velun.manage-hosts.policy)
velun_install_privileged_helper(velun-docker-installer com.quendal.velun.install-docker.policy)
