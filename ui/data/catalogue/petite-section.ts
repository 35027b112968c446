import { level, main } from './build';

export const PETITE_SECTION = level('Petite Section', [
  // FRANÇAIS
  [
    main(
      'Langage oral',
      'Nommer des objets, des personnes, des actions',
      'Répondre à une question simple',
      'Formuler des phrases de 3-4 mots',
      'Comprendre une consigne simple',
    ),
    main(
      'Compréhension orale',
      'Écouter sans distraction une histoire courte',
      'Reformuler une action entendue',
    ),
    main('Phonologie', 'Discrimination de sons (voix, bruitages)', "Repérage des syllabes d'attaque"),
    main("Découverte de l'écrit", 'Manipuler des livres (tenue, sens)', 'Reconnaître son prénom'),
    main(
      'Graphisme / écriture',
      'Tracer des lignes, ronds',
      'Tenir correctement un crayon',
      'Tracer son initiale',
    ),
  ],
  // MATHÉMATIQUES
  [
    main(
      'Nombres',
      "Compter jusqu'à 3 oralement",
      'Associer mot-nombre/objet (1 à 3)',
      'Comparer 2 petites quantités visuellement',
    ),
    main(
      'Formes & grandeurs',
      'Manipuler formes simples (rond, carré)',
      'Classer selon une taille, une couleur',
    ),
    main(
      'Espace / temps',
      'Utiliser vocabulaire spatial de base (dessus/dessous)',
      'Repérer des moments de la journée',
    ),
  ],
  // ACTIVITÉ MOTRICE
  [
    main(
      "Agir dans l'espace",
      'Se déplacer librement dans des espaces connus',
      'Explorer des actions simples : marcher, courir, sauter, ramper',
      'Réagir à des consignes spatiales simples (stop, en rond, en ligne)',
      'Évoluer sur des parcours simples (montée, descente, passage étroit)',
    ),
    main(
      'Coordonner ses gestes',
      'Lancer, pousser, tirer de gros objets',
      'Marcher, courir en suivant une ligne ou un chemin',
      'Faire des rondes, marcher en rythme',
    ),
    main(
      "Coopérer, s'opposer, se confronter",
      'Jouer à des jeux collectifs très simples (se passer un ballon, se suivre)',
      'Apprendre à respecter la consigne, à attendre son tour',
    ),
    main(
      "S'exprimer avec son corps",
      'Imitations libres (animaux, actions)',
      "Bouger au son d'une musique",
      'Découvrir la danse ou les jeux de mime',
    ),
  ],
  // ARTS
  [
    main(
      'Arts visuels',
      'Explorer librement des matériaux (peinture, craie, pâte à modeler)',
      'Tracer des traits, des points, des taches',
      'Coller, froisser, déchirer, assembler',
      'Découvrir les couleurs primaires',
      'Expérimenter des outils variés (rouleaux, pinceaux, éponges)',
    ),
    main(
      'Éducation musicale',
      'Écouter des sons, reconnaître des instruments simples',
      'Réagir corporellement à une musique (danser, bouger)',
      'Produire des sons avec la voix (bruits, cris, comptines)',
      'Utiliser des instruments simples (tambourins, maracas)',
    ),
    main(
      'Expression corporelle / théâtre',
      'Imitation de gestes simples',
      'Jouer des émotions avec le corps et le visage',
      "Suivre une consigne dans un jeu d'expression (marcher comme un animal)",
      'Participer à des jeux de rôle très simples',
    ),
  ],
  // EXPLORER LE MONDE
  [
    main(
      'Le temps',
      'Identifier les moments clés de la journée (matin, après-midi)',
      'Participer aux rituels (calendrier, météo)',
      'Nommer des événements proches (anniversaire, récréation)',
    ),
    main(
      "L'espace",
      'Se repérer dans la classe, le coin jeux',
      'Utiliser le vocabulaire : dedans, dehors, à côté',
      'Se déplacer dans un espace balisé (circuit, lignes au sol)',
    ),
    main(
      'Les objets / matière',
      'Manipuler et observer : balles, poupées, briques, sable, eau',
      'Trier selon un critère simple (couleur, forme)',
      'Construire avec des objets du quotidien',
    ),
    main(
      'Le vivant',
      'Nommer les parties du corps',
      'Observer un animal ou une plante',
      "Prendre soin d'un objet vivant (arrosage, observation)",
    ),
  ],
  // VIVRE ENSEMBLE / AUTONOMIE
  [
    main(
      'Autonomie dans les gestes du quotidien',
      'Ranger son manteau, ses chaussures, ses affaires',
      'Reconnaître son étiquette/prénom',
      "Demander de l'aide si nécessaire",
      "Essayer de s'habiller/déshabiller seul",
      'Aller aux toilettes avec accompagnement',
    ),
    main(
      "Comportement à l'école",
      'Attendre son tour (file, ateliers, jeux)',
      'Respecter les consignes de base (assis, silence)',
      'Commencer à comprendre le "non" et la règle',
      'S\'arrêter à la consigne "stop"',
    ),
    main(
      'Relations aux autres',
      'Dire bonjour, au revoir',
      'Prêter, partager un objet sous guidage',
      'Jouer à côté des autres (jeux parallèles)',
      'Identifier une émotion de base (joie, colère)',
    ),
  ],
  // COMPÉTENCES PSYCHOSOCIALES
  [
    main(
      'Compétences émotionnelles',
      'Identifier quelques émotions de base (joie, peur, colère)',
      'Mimer une émotion avec son corps',
      'Réagir à une émotion exprimée par autrui (ex. : consoler)',
    ),
    main(
      'Compétences sociales',
      'Jouer à côté des autres sans conflit',
      'Dire bonjour / au revoir',
      "Accepter l'intervention de l'adulte en cas de conflit",
      'Commencer à attendre son tour',
    ),
    main(
      'Compétences cognitives',
      'Commencer à exprimer ses envies par des mots',
      'Être attentif à une consigne courte',
      'Répéter un modèle (verbal, gestuel, moteur)',
    ),
  ],
]);
