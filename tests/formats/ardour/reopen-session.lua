-- ardour7-lua reopen-session.lua SCRIPT_DIR SESSION_DIR SESSION_NAME
--
-- Reads both plug-ins' state from the saved session and marks it as saved in COMPARE mode, then
-- opens the session in this fresh process: both plug-ins must be back on their tracks, active,
-- with Mix B connected and audio passing bit for bit, the VST3's flag set, and a snapshot saved
-- now must carry the state each plug-in was given back.

local script_dir, session_dir, session_name = arg[1], arg[2], arg[3]
dofile (script_dir .. "/common.lua")
local check, note = M.check, M.note

local saved = M.saved_states (session_dir, session_name)
for _, format in ipairs (M.formats) do
	local key, state = format.key, saved[format.key]
	local element, attributes = M.state_element (state, key)
	check (attributes.session_initialized == "1" and attributes.mode == "0",
		"%s: the saved state should have session_initialized=\"1\" and mode=\"0\": %s", key, element)
	note ("%s: saved %s", key, element)

	-- The same length, so the framework's length field and Ardour's chunk offsets stay right.
	local edited = state.data:gsub ("(<MERLOX_STATE[^>]-%smode=\")0\"", "%1" .. M.saved_mode .. "\"", 1)
	local text = key == "vst3" and M.base64_encode (edited) or M.sixbit_encode (edited)
	local content = M.read_file (state.file)
	local from, to = content:find (state.text, 1, true)
	check (from, "%s: cannot find the state text in %s again", key, state.file)
	M.write_file (state.file, content:sub (1, from - 1) .. text .. content:sub (to + 1))
end

local s = load_session (session_dir, session_name)
check (s ~= nil and Session ~= nil, "Ardour could not open %s/%s.ardour", session_dir, session_name)

for _, format in ipairs (M.formats) do
	local label = format.key .. " reopened"
	local route = M.route (format.track)
	local p = M.merlox_on (route, format)
	check (p:active (), "%s: the plug-in is not active", label)
	local sidechain = M.check_sidechain_pins (p, label)
	for i = 0, 1 do
		local port = sidechain:audio (i)
		check (port:connected (), "%s: the sidechain port %s is not connected", label, port:name ())
	end
	M.check_passes_bit_for_bit (route, p, label)
end

local flag = ARDOUR.LuaAPI.get_processor_param (M.merlox_on (M.route (M.formats[1].track), M.formats[1]), 0, true)
check (flag == 1, "the reopened VST3's Session Initialized parameter reads %s", tostring (flag))

check (Session:save_state ("reopened", false, false, false, false, false) == 0, "Ardour could not save a snapshot")
local reopened = M.saved_states (session_dir, "reopened")
for _, format in ipairs (M.formats) do
	local key, state = format.key, reopened[format.key]
	local element, attributes = M.state_element (state, key)
	check (attributes.mode == tostring (M.saved_mode) and attributes.session_initialized == "1",
		"%s: the reopened plug-in should report mode=\"%d\" and session_initialized=\"1\": %s", key, M.saved_mode,
		element)
	note ("%s: reopened with %s", key, element)
end

close_session ()
print ("DONE reopen-session")
quit ()
