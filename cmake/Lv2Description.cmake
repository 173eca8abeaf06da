# Completes the LV2 description that the framework writes after each build of the LV2 plug-in
# (dsp.ttl): the plug-in's class is an analyser, and the ports of the second input bus (Mix B)
# are a sidechain of the first. Hosts read these to list the plug-in and to offer Mix B as a
# sidechain instead of an ordinary input.
#   cmake -DTTL=<bundle>/dsp.ttl -P Lv2Description.cmake
# Fails when the description does not have the shape this expects, so that a change of the
# framework's output is seen at build time rather than by a host.

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2Description: no description at '${TTL}'")
endif()
file(READ "${TTL}" ttl)

# replace_once(FROM TO): exactly one occurrence of FROM must be there (or TO already is).
function(replace_once from to)
    string(FIND "${ttl}" "${to}" done)
    if(NOT done EQUAL -1)
        return()
    endif()
    string(FIND "${ttl}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Lv2Description: '${from}' not found in ${TTL}")
    endif()
    string(REPLACE "${from}" "${to}" replaced "${ttl}")
    set(ttl "${replaced}" PARENT_SCOPE)
endfunction()

replace_once("\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:AnalyserPlugin ;\n")
replace_once("plug:input_group_2\n\ta pg:InputGroup ;\n"
             "plug:input_group_2\n\ta pg:InputGroup ;\n\tpg:sideChainOf plug:input_group_1 ;\n")

set(port_of_mix_b "\t\tpg:group plug:input_group_2 ;\n")
set(side_chain_port "${port_of_mix_b}\t\tlv2:portProperty lv2:isSideChain ;\n")
string(FIND "${ttl}" "${side_chain_port}" done)
if(done EQUAL -1)
    string(FIND "${ttl}" "${port_of_mix_b}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Lv2Description: no port of Mix B in ${TTL}")
    endif()
    string(REPLACE "${port_of_mix_b}" "${side_chain_port}" ttl "${ttl}")
endif()

file(WRITE "${TTL}" "${ttl}")
