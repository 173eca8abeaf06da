-- ardour7-lua create-session.lua SCRIPT_DIR SESSION_DIR SESSION_NAME VST3_BUNDLE
--
-- Builds the check session on the dummy backend: a stereo track per format with MERLOX inserted
-- first and a test signal on it, and a reference track whose sends feed both plug-ins' Mix B
-- through Ardour's sidechain inputs. Checks what Ardour makes of the plug-in and that audio passes
-- bit for bit, lets the transport roll for a second so that both plug-ins run in real time with
-- Mix B fed, sets their "Session Initialized" flag and saves the session.

local script_dir, session_dir, session_name, vst3_bundle = arg[1], arg[2], arg[3], arg[4]
dofile (script_dir .. "/common.lua")
local check, note = M.check, M.note

local s = create_session (session_dir, session_name, M.rate)
check (s ~= nil and Session ~= nil, "Ardour could not create a session in %s", session_dir)

-- The plug-ins as Ardour lists them once its scanner has indexed the VST3 bundle.
local found = { vst3 = {}, lv2 = {} }
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
	if info.type == ARDOUR.PluginType.VST3 and info.name == M.vst3_name then
		table.insert (found.vst3, info)
	elseif info.type == ARDOUR.PluginType.LV2 and info.unique_id == M.lv2_uri then
		table.insert (found.lv2, info)
	end
end
check (#found.vst3 == 1, "Ardour lists %d VST3 plug-ins named Merlox, not 1", #found.vst3)
check (#found.lv2 == 1, "Ardour lists %d LV2 plug-ins with the URI %s, not 1", #found.lv2, M.lv2_uri)
local vst3, lv2 = found.vst3[1], found.lv2[1]
check (vst3.path:sub (1, #vst3_bundle + 1) == vst3_bundle .. "/", "Ardour's Merlox VST3 is %s, not the one in %s",
	vst3.path, vst3_bundle)
check (vst3.category:find ("Analyzer", 1, true), "Ardour files the VST3 under %s", vst3.category)
check (lv2.category == "Analyser Plugin", "Ardour files the LV2 under %s, not Analyser Plugin", lv2.category)
for _, info in ipairs ({ vst3, lv2 }) do
	check (info.n_inputs:n_audio () == 4 and info.n_outputs:n_audio () == 2,
		"Ardour counts %d audio inputs and %d outputs of the %s, not 4 and 2", info.n_inputs:n_audio (),
		info.n_outputs:n_audio (), info.unique_id)
end
note ("Ardour lists the VST3 (%s) and the LV2 (%s)", vst3.category, lv2.category)

-- The route lists are kept: a route taken from a list that Lua has since collected dangles.
local route_lists = {}
local function new_stereo_track (name)
	table.insert (route_lists, Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true))
	local route = M.route (name)
	check (route:n_inputs ():n_audio () == 2 and route:n_outputs ():n_audio () == 2, "%s is not a stereo track", name)
	return route
end

-- The test signal is rendered into a file of the session and placed on the track without the
-- fades Ardour gives a new region, so that the track plays exactly what the file holds.
local function put_test_signal (route)
	local generator = ARDOUR.LuaAPI.new_luaproc (Session, "MERLOX Test Signal")
	check (not generator:isnil (), "Ardour did not find the test signal script")
	check (route:add_processor_by_index (generator, 0, nil, true) == 0, "could not add the test signal to %s",
		route:name ())
	local region = route:to_track ():bounce_range (0, M.length, ARDOUR.InterThreadInfo (), route:main_outs (), false,
		route:name () .. " signal")
	check (not region:isnil (), "could not render the test signal on %s", route:name ())
	check (route:remove_processor (generator, nil, true) == 0, "could not remove the test signal from %s",
		route:name ())
	region:to_audioregion ():set_fade_in_active (false)
	region:to_audioregion ():set_fade_out_active (false)
	route:to_track ():playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	return M.samples (region)
end

local reference = new_stereo_track (M.reference_track)
put_test_signal (reference)

local inserts = {}
for _, format in ipairs (M.formats) do
	local label = format.key
	local route = new_stereo_track (format.track)
	local signal = put_test_signal (route)

	local p = ARDOUR.LuaAPI.new_plugin (Session, format.id, format.type, "")
	check (not p:isnil (), "Ardour could not load MERLOX as %s", label)
	check (route:add_processor_by_index (p, 0, nil, true) == 0, "Ardour would not insert the %s on a stereo track",
		label)
	local pi = p:to_plugininsert ()
	check (pi:input_streams ():n_audio () == 2 and pi:output_streams ():n_audio () == 2,
		"%s: the insert runs %d in and %d out, not 2 and 2", label, pi:input_streams ():n_audio (),
		pi:output_streams ():n_audio ())
	check (pi:natural_input_streams ():n_audio () == 4, "%s: the plug-in has %d inputs, not Mix A and Mix B (4)", label,
		pi:natural_input_streams ():n_audio ())

	-- Which inputs Ardour offers as a sidechain: the VST3's auxiliary bus, and the LV2 ports
	-- that its description marks lv2:isSideChain.
	for pin = 0, 3 do
		local port = pi:plugin (0):describe_io_port (M.audio, true, pin)
		check (port.is_sidechain == (pin >= 2), "%s: Ardour takes input %d (%s) for %s", label, pin, port.name,
			port.is_sidechain and "a sidechain" or "a main input")
	end
	note ("%s: on a stereo track, 2 in and 2 out, inputs 3 and 4 offered as the sidechain", label)

	-- The bypassed bounce is the track's file itself, sample for sample: otherwise the bounce
	-- through MERLOX could equal a bypassed bounce that Ardour itself had changed (a fade, a
	-- gain, a shift), and the bit-for-bit check above would prove less than it says.
	local bypassed = M.check_passes_bit_for_bit (route, p, label)
	local differing, first = M.compare (bypassed, signal)
	check (differing == 0, "%s: the bypassed bounce differs from the track's file in %d samples (first: %s)", label,
		differing, first or "none")
	note ("%s: the bypassed bounce equals the track's file in all %d samples", label, 2 * M.length)

	-- Mix B through Ardour's sidechain: an input on the insert, fed by a send on the reference.
	check (route:add_sidechain (p), "%s: Ardour could not add a sidechain input", label)
	local sidechain = M.check_sidechain_pins (p, label)
	local send = ARDOUR.LuaAPI.new_send (Session, reference, reference:amp ())
	check (not send:isnil (), "could not add a send to %s", M.reference_track)
	check (send:active () and send:to_send ():gain_control ():get_value () == 1,
		"the send on %s is inactive or not at unity gain", M.reference_track)
	local out = send:to_send ():output ()
	for i = 0, 1 do
		local from, to = out:audio (i), sidechain:audio (i)
		check (from:connect (to:name ()) == 0, "could not connect %s to %s", from:name (), to:name ())
		check (to:connected_to (from:name ()), "%s is not connected to %s", to:name (), from:name ())
	end
	note ("%s: Mix B fed from %s through %s and %s", label, M.reference_track, out:audio (0):name (),
		out:audio (1):name ())
	M.check_passes_bit_for_bit (route, p, label .. " with Mix B connected")
	inserts[label] = p
end

-- The flag a host can change: a parameter of the VST3; a patch property of the LV2, as the
-- framework's LV2 wrapper has no control ports. Ardour names the property's control after its
-- URI and numbers it after its URI map, and does not export the automation type to Lua.
check (ARDOUR.LuaAPI.set_processor_param (inserts.vst3, 0, 1), "could not set the VST3's first parameter")
local flag = ARDOUR.LuaAPI.get_processor_param (inserts.vst3, 0, true)
check (flag == 1, "the VST3's Session Initialized parameter reads %s after setting it to 1", tostring (flag))

local property
local property_automation = ARDOUR.AutomationType.PluginAutomation + 1
local automatable = inserts.lv2:to_automatable ()
for id = 1, 4096 do
	local control = automatable:automation_control (Evoral.Parameter (property_automation, 0, id), false)
	if not control:isnil () and control:name ():find ("merlox:session_initialized", 1, true) then
		property = control
		break
	end
end
check (property, "Ardour offers no control of the LV2's session_initialized property")
property:set_value (1, PBD.GroupControlDisposition.NoGroup)

-- A second of real-time playback: the reference plays into both Mix B inputs while both tracks
-- play through MERLOX. (It also carries the property to the LV2, which hears of it in a block.)
Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (100000)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local function peak_of (route)
	return route:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
end
local peaks = { reference = -math.huge }
for _ = 1, 10 do
	ARDOUR.LuaAPI.usleep (100000)
	peaks.reference = math.max (peaks.reference, peak_of (reference))
	for _, format in ipairs (M.formats) do
		peaks[format.key] = math.max (peaks[format.key] or -math.huge, peak_of (M.route (format.track)))
	end
end
local rolled = Session:transport_sample ()
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (100000)
check (rolled > M.rate / 4, "the transport moved only %d samples in a second of playback", rolled)
check (peaks.reference > -20, "the reference played at %.1f dBFS", peaks.reference)
for _, format in ipairs (M.formats) do
	check (inserts[format.key]:active (), "%s: the plug-in is no longer active after playback", format.key)
	check (peaks[format.key] > -20, "%s: the track played at %.1f dBFS through MERLOX", format.key, peaks[format.key])
end
note ("played %.2f s in real time with Mix B fed (peaks: reference %.1f, VST3 track %.1f, LV2 track %.1f dBFS)",
	rolled / M.rate, peaks.reference, peaks.vst3, peaks.lv2)

-- The transport as a user drives it, with the standard meters following it: stopped a moment
-- (they hold), located back to the start and rolled again (a new pass), stopped, then rolled on
-- from where it stopped (a resume). Both plug-ins stay active and keep passing the audio.
local function roll_for (tenths)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local peak = { }
	for _ = 1, tenths do
		ARDOUR.LuaAPI.usleep (100000)
		for _, format in ipairs (M.formats) do
			peak[format.key] = math.max (peak[format.key] or -math.huge, peak_of (M.route (format.track)))
		end
	end
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	return peak
end
Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)
local first_pass = roll_for (5)
local stopped_at = Session:transport_sample ()
local resumed = roll_for (3)
check (Session:transport_sample () > stopped_at, "the transport did not move on from %d after the resume", stopped_at)
for _, format in ipairs (M.formats) do
	check (inserts[format.key]:active (), "%s: the plug-in is no longer active after start, stop, locate, start", format.key)
	check (first_pass[format.key] > -20 and resumed[format.key] > -20,
		"%s: the track played at %.1f and %.1f dBFS through MERLOX after locating and resuming", format.key,
		first_pass[format.key], resumed[format.key])
end
note ("transport: stopped, located to the start, rolled to %.2f s, stopped, resumed to %.2f s; both plug-ins active",
	stopped_at / M.rate, Session:transport_sample () / M.rate)

check (Session:save_state ("", false, false, false, false, false) == 0, "Ardour could not save the session")
note ("saved %s/%s.ardour", session_dir, session_name)
close_session ()
print ("DONE create-session")
quit ()
